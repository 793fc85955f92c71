package com.example.planner;

import javafx.application.Application;

/** Starts the planner; a main class apart from the Application lets it start from the class path too. */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) {
        Application.launch(PlannerApp.class, args);
    }
}
