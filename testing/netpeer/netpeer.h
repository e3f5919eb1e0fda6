// The independent socket peer for the network layer's tests: a packet codec, a scripted
// server and a scripted client, written from the wire formats alone and sharing no code
// with the socket layer, so that the two can disagree.  Every wait is bounded (a few
// seconds, settable) and every thread is joined by its owner's destructor.
//
// A server and a client in a test:
//
//   zt::TempDir tmp;
//   netpeer::Credentials cred = netpeer::make_credentials(tmp.path(), "server");
//   netpeer::ServerOptions so;
//   so.private_key = cred.key;                       // enciphered sessions only
//   so.handler = [](const netpeer::Request& r) {     // once per message number
//       netpeer::Reply rep;
//       rep.data = r.data;                           // echo
//       return rep;
//   };
//   netpeer::ScriptedServer server(so);              // 127.0.0.1, port server.port()
//
//   netpeer::ClientOptions co;
//   co.server_cert = cred.cert_der;                  // wrap a session key for it
//   netpeer::ScriptedClient client(co);
//   ASSERT_TRUE(client.connect(server.port()));
//   ASSERT_EQ(client.setup()->status, 0);
//   auto reply = client.request(netpeer::Bytes(7981, 'x'));   // two pieces
//
// Faults go into netpeer::SendFaults (a cut after N bytes, a foreign ident, a bad checksum
// or trailer, a total or piece index out of range, a plain packet in an enciphered session,
// pieces shuffled) and into a Reply's action (no answer, close, stop reading).  A server's
// Reply::reverse hands the connection to the server's side of a changed role
// (ReversedSession), whose requests a client answers with ScriptedClient::serve.
#pragma once

#include "testing/netpeer/client.h"
#include "testing/netpeer/conn.h"
#include "testing/netpeer/crypto.h"
#include "testing/netpeer/dev_request.h"
#include "testing/netpeer/packet.h"
#include "testing/netpeer/server.h"
#include "testing/netpeer/udp.h"
