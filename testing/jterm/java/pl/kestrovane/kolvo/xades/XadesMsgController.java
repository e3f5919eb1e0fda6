package pl.kestrovane.kolvo.xades;

import java.util.ArrayList;
import java.util.List;

/** The signature controller: readCerts hands the trusted certificates to appendCert. */
public class XadesMsgController {
    /** The certificates received, in order. */
    public final List<String> certs = new ArrayList<>();
    /** appendCert throws on this call (1-based); 0 never. */
    public int throwOn = 0;

    public native int readCerts();

    public void appendCert(String cert) {
        if (certs.size() + 1 == throwOn) {
            certs.add(cert);
            throw new IllegalStateException("refused certificate " + throwOn);
        }
        certs.add(cert);
    }

    /** The certificates received, one a line. */
    public String received() {
        return String.join("\n", certs);
    }
}
