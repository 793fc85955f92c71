package com.example.greeter;

import org.apache.commons.text.WordUtils;

public class Greeter {
    public static void main(String[] args) {
        String who = args.length > 0 ? String.join(" ", args) : "world";
        System.out.println(WordUtils.capitalize("hello, " + who + "!"));
    }
}
