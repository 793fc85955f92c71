// The application's module: JavaFX's controls, and the package of the Application class open to
// javafx.graphics, which creates it by reflection.
module com.example.planner {
    requires javafx.controls;

    exports com.example.planner to javafx.graphics;
}
