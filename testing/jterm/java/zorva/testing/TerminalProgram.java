package zorva.testing;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import pl.kestrovane.zorvalib.ConstZorvaQueue;
import pl.kestrovane.zorvalib.ZorvaException;

/**
 * A Java terminal as a program of its own, for tests across processes: loads the library named
 * by its first argument, logs in to the launcher at 127.0.0.1 and the port of its second
 * argument (group and application from the third and fourth), answers the logic's session
 * start with the put natives and sends each answer from before_wait_messages.  Prints how the
 * run ended; exit status 0 when it returned, 1 when it threw.
 *
 *   java -cp jterm_classes.jar zorva.testing.TerminalProgram LIBRARY PORT [GROUP APPLICATION]
 */
public final class TerminalProgram extends ConstZorvaQueue {
    private static final int FLAG_PROC_RET = 0x0004;

    private String login = "";

    @Override
    public void before_wait_messages() {
        send(false);
    }

    @Override
    public void MSG_SYSTEM_INITIATED_TYPE_get(String systemName, String imUser, String zorvaLogin,
            String serverHash, String noticeHash, String connection, boolean scale,
            boolean bmp, boolean frontPng, boolean backPng, int a10, int a11) {
        super.MSG_SYSTEM_INITIATED_TYPE_get(systemName, imUser, zorvaLogin, serverHash,
                noticeHash, connection, scale, bmp, frontPng, backPng, a10, a11);
        login = zorvaLogin;
        MSG_SYSTEM_INITIATED_RET_TYPE_put(FLAG_PROC_RET, true, "Font of " + systemName, 1, 2, 3,
                scale ? 4 : -4);
    }

    @Override
    public void MSG_INIT_LOGIC_TYPE_get(String systemName, String pswPath, String statusMsg,
            String sendErrorMail, String userName, int a5, int a6, int a7, boolean prac,
            boolean mail, boolean portal, boolean win1240, boolean backPng, boolean quickFilter,
            boolean autoTests, int a15, boolean debugAcc) {
        super.MSG_INIT_LOGIC_TYPE_get(systemName, pswPath, statusMsg, sendErrorMail, userName,
                a5, a6, a7, prac, mail, portal, win1240, backPng, quickFilter, autoTests, a15,
                debugAcc);
        MSG_INIT_LOGIC_RET_TYPE_put(FLAG_PROC_RET, a5, 11, 12, 13, 14, 15, 16, -17, true, false,
                true, -1, false);
    }

    @Override
    public void MSG_APP_INFO_TYPE_get() {
        super.MSG_APP_INFO_TYPE_get();
        MSG_APP_INFO_RET_TYPE_put(FLAG_PROC_RET, "app", "cluster", "K\u00f3\u0142ko", "g",
                "127.0.0.1", "8000", "", "p1", "p2", "p3", "p4", "p5");
    }

    @Override
    public void MSG_GET_COMPUTER_NAME_TYPE_get() {
        super.MSG_GET_COMPUTER_NAME_TYPE_get();
        MSG_GET_COMPUTER_NAME_RET_TYPE_put(FLAG_PROC_RET, 1, 1250, "stacja1", login, "JAVA", "");
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 2 && args.length != 4) {
            System.err.println("usage: TerminalProgram LIBRARY PORT [GROUP APPLICATION]");
            System.exit(2);
        }
        ConstZorvaQueue.loadLibrary(args[0]);
        ConstZorvaQueue.init(ConstZorvaQueue.class);
        String group = args.length == 4 ? args[2] : "g";
        String application = args.length == 4 ? args[3] : "app";
        Method run = null;
        for (Method m : ConstZorvaQueue.class.getDeclaredMethods()) {
            if (m.getName().equals("_run")) {
                run = m;
            }
        }
        run.setAccessible(true);
        Object[] a = new Object[run.getParameterCount()];
        Class<?>[] types = run.getParameterTypes();
        for (int i = 0; i < a.length; i++) {
            a[i] = types[i] == boolean.class ? (Object) false
                    : types[i] == int.class ? (Object) 0 : null;
        }
        a[0] = "127.0.0.1";
        a[1] = Integer.parseInt(args[1]);
        a[3] = group;
        a[4] = application;
        try {
            run.invoke(new TerminalProgram(), a);
        } catch (InvocationTargetException e) {
            Throwable t = e.getCause();
            int code = t instanceof ZorvaException ? ((ZorvaException) t).getZorvaCode() : 0;
            System.out.println("run threw " + code + " " + t.getMessage());
            System.exit(1);
        }
        System.out.println("run returned");
    }
}
