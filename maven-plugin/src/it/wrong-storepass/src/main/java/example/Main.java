package example;

public class Main {
    public static void main(String[] args) {
        System.out.println("signed main");
    }
}
