package pl.kestrovane.kolvo;

/** Stands in for the terminal: prints its arguments, one a line, after a marker line. */
public final class TerminalFrame {
    private TerminalFrame() {}

    public static void main(String[] args) {
        System.out.println("TerminalFrame " + args.length);
        for (String a : args) {
            System.out.println(a);
        }
        for (String option :
                java.lang.management.ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            if (option.startsWith("-Xmx") || option.startsWith("-Dpl.")) {
                System.out.println(option);
            }
        }
    }
}
