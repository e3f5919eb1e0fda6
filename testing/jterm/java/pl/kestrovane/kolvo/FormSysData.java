package pl.kestrovane.kolvo;

/** Numbers, currency amounts, times, dates and the list separator in the user's locale. */
public class FormSysData {
    public static native String FormSysNumber(String number, boolean currency);

    public static native String FormSysTime(int hour, int minute, int second);

    public static native String FormSysDate(int year, int month, int day, int dayOfWeek,
            int longForm);

    public static native String GetListSeparator();
}
