package zorva.consolelink;

import java.util.Arrays;
import pl.kestrovane.console.communication.ASCommunication;
import pl.kestrovane.console.communication.Sinks;
import zorva.testing.JavaTestCase;

/**
 * The edge cases of the console natives against the simulated launcher.  The C++ side loaded
 * libconsolelink.so through the loader stub, started the launcher and set TZ=Europe/Warsaw.
 * Cases run in name order; the first needs a process where no address was given yet.
 */
public class ConsoleCases extends JavaTestCase {
    private final ASCommunication comm = new ASCommunication();

    private static final byte[] ZERO_STAMP = new byte[20];

    // First in name order: no address now and none before gives the default launcher.
    public void testAddressDefaultsToTheLocalLauncher() {
        checkEquals(0L, comm.init(null, null, false, null), "init");
        Sinks.take();
        check(comm.getLauncherInfo(new Sinks.Info(), 0), "launcher 0");
        check(!comm.getLauncherInfo(new Sinks.Info(), 1), "launcher 1");
        checkEquals("info 127.0.0.1 5580 false false false\n", Sinks.take(), "info");
        comm.close();
    }

    private record InitRow(String what, boolean reachable, boolean check, int answer,
            byte[] stamp, int result, byte[] sent) {}

    public void testInitWithAndWithoutTheCheck() {
        byte[] stamp = new byte[20];
        for (int i = 0; i < stamp.length; ++i) {
            stamp[i] = (byte) (i + 1);
        }
        InitRow[] rows = {
            new InitRow("launcher answers 1", true, true, 1, null, 1, ZERO_STAMP),
            new InitRow("launcher answers 2", true, true, 2, null, 2, ZERO_STAMP),
            new InitRow("launcher answers 0", true, true, 0, stamp, 0, stamp),
            new InitRow("stamp of 19 bytes", true, true, 0, new byte[19], 0, ZERO_STAMP),
            new InitRow("unreachable, check", false, true, 1, null, 2, null),
            new InitRow("unreachable, no check", false, false, 1, null, 0, null),
            new InitRow("reachable, no check", true, false, 1, stamp, 0, null),
        };
        for (InitRow r : rows) {
            Launcher.answer(25, 125, Launcher.le(r.answer));
            int before = Launcher.requests();
            String address = r.reachable ? Launcher.address() : Launcher.unreachable();
            checkEquals(r.result, comm.init(address, null, r.check, r.stamp), r.what);
            checkEquals(r.sent == null ? 0 : 1, Launcher.requests() - before, r.what + ": packets");
            if (r.sent != null) {
                check(Arrays.equals(r.sent, Launcher.payload(before)), r.what + ": stamp sent");
            }
            comm.close();
        }
    }

    public void testLogicListsReachTheSink() {
        checkEquals(0L, comm.init(Launcher.address(), null, false, null), "init");
        Sinks.take();
        Launcher.answerLogics(0);
        comm.retValue = 7;
        check(comm.getActualLogics(new Sinks.Logics(), 0), "no logic");
        checkEquals(0L, comm.retValue, "no logic: count");
        checkEquals("", Sinks.take(), "no logic: no add");
        Launcher.answerLogics(3);
        check(comm.getActualLogics(new Sinks.Logics(), 0), "three logics");
        checkEquals(3L, comm.retValue, "three logics: count");
        // Value 6 is signed, value 7 unsigned.
        checkEquals("add 1 0 0 0 0 -1 65535 0 9 false app0|||t4\n"
                + "add 2 0 0 0 0 -1 65535 0 9 true app1|||t4\n"
                + "add 3 0 0 0 0 -1 65535 0 9 false app2|||t4\n", Sinks.take(), "adds");
        comm.close();
    }

    public void testThrowingSinkEndsTheNative() {
        checkEquals(0L, comm.init(Launcher.address(), null, false, null), "init");
        Sinks.take();
        Launcher.answerLogics(3);
        IllegalStateException e = checkThrows(IllegalStateException.class,
                () -> comm.getActualLogics(new Sinks.Throwing(), 0), "throwing sink");
        checkEquals("sink failed", e.getMessage(), "message");
        checkEquals("throwing add\n", Sinks.take(), "one call, nothing after it");
        comm.close();
    }

    public void testDescriptionWithAStatusCallsNoSink() {
        checkEquals(0L, comm.init(Launcher.address(), null, false, null), "init");
        Sinks.take();
        Launcher.answerAppDescStatus(5);
        check(comm.getAppDesc(new Sinks.AppDesc(), 1, 0), "status 5");
        checkEquals(5L, comm.retValue, "status");
        checkEquals("", Sinks.take(), "no set");
        comm.close();
    }

    private interface Request {
        boolean run(ASCommunication c);
    }

    public void testLauncherOneSendsNothing() {
        checkEquals(0L, comm.init(Launcher.address(), null, false, null), "init");
        String[] names = {"getAppDesc", "getGroupDesc", "getLauncherConfig", "saveCfg"};
        Request[] requests = {
            c -> c.getAppDesc(new Sinks.AppDesc(), 1, 1),
            c -> c.getGroupDesc(new Sinks.GroupDesc(), 1, 1),
            c -> c.getLauncherConfig(new Sinks.Config(), 1),
            c -> c.saveCfg(1),
        };
        int before = Launcher.requests();
        for (int i = 0; i < requests.length; ++i) {
            check(!requests[i].run(comm), names[i] + " on launcher 1");
        }
        checkEquals(before, Launcher.requests(), "no traffic");
        comm.close();
    }

    public void testPendingErrorIsHandedOnce() {
        checkEquals(0L, comm.init(Launcher.unreachable(), null, false, null), "init");
        check(!comm.killLogic(1, 2, 0), "kill on an unreachable launcher");
        check(comm.isTerminateError(), "terminate error");
        Sinks.take();
        Sinks.Errors errors = new Sinks.Errors();
        comm.pendigErrorHandle(errors);
        comm.pendigErrorHandle(errors);
        String calls = Sinks.take();
        check(calls.startsWith("error "), calls);
        checkEquals(1L, calls.chars().filter(ch -> ch == '\n').count(), "one message: " + calls);
        comm.close();
    }

    public void testDecodeTimeIsLocal() {
        String[][] rows = {
            {"0", "1970/01/01 01:00:00"},
            {"-86400", "1969/12/31 01:00:00"},
            {"86400", "1970/01/02 01:00:00"},
        };
        for (String[] r : rows) {
            checkEquals(r[1], comm.decodeTime(Integer.parseInt(r[0])), "decodeTime " + r[0]);
        }
    }
}
