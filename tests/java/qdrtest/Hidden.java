package qdrtest;

/** A main class that is not public, which the java command runs: it reports as Report does. */
final class Hidden {
    private Hidden() {
    }

    public static void main(String[] args) throws Exception {
        Report.main(args);
    }
}
