package com.example.planner;

import javafx.application.Application;
import javafx.geometry.Insets;
import javafx.scene.Scene;
import javafx.scene.control.Button;
import javafx.scene.control.CheckBox;
import javafx.scene.control.ComboBox;
import javafx.scene.control.Label;
import javafx.scene.control.Slider;
import javafx.scene.layout.GridPane;
import javafx.stage.Stage;

/** A window with a few controls; its title says whether it runs as a module or from the class path. */
public final class PlannerApp extends Application {
    @Override
    public void start(Stage stage) {
        ComboBox<String> destination = new ComboBox<>();
        destination.getItems().addAll("Lisbon", "Oslo", "Kyoto", "Quito");
        destination.getSelectionModel().selectFirst();
        Slider days = new Slider(1, 21, 7);
        days.setShowTickLabels(true);
        days.setMajorTickUnit(5);
        Label daysValue = new Label();
        daysValue.textProperty().bind(days.valueProperty().asString("%.0f days"));
        CheckBox reminder = new CheckBox("Remind me a week before");
        reminder.setSelected(true);
        Label status = new Label("Nothing planned yet.");
        Button plan = new Button("Plan the trip");
        plan.setDefaultButton(true);
        plan.setOnAction(event -> status.setText(String.format("%s for %.0f days%s.", destination.getValue(),
                days.getValue(), reminder.isSelected() ? ", with a reminder" : "")));

        GridPane form = new GridPane();
        form.setHgap(12);
        form.setVgap(10);
        form.setPadding(new Insets(16));
        form.addRow(0, new Label("Destination"), destination);
        form.addRow(1, new Label("Length"), days, daysValue);
        form.add(reminder, 1, 2, 2, 1);
        form.add(plan, 1, 3);
        form.add(status, 0, 4, 3, 1);

        stage.setTitle("Trip Planner (" + howItRuns() + ")");
        // Wide enough for the title; as high as the controls need.
        stage.setScene(new Scene(form, 460, -1));
        stage.show();
        plan.requestFocus();
    }

    private static String howItRuns() {
        Module module = PlannerApp.class.getModule();
        return module.isNamed() ? "module " + module.getName() : "class path";
    }
}
