// The Java terminal bridge's session record.  The one Java thread that runs a terminal session
// (inside ConstZorvaQueue._run, the run-loop thread) keeps its BridgeContext in its terminal
// thread data; every native that queues, sends or waits, and every service native that needs
// the session, finds it there, and a thread without one is not the run-loop thread.
#pragma once

struct BridgeContext;

// The calling thread's BridgeContext, or nullptr when the thread is not a run-loop thread (it
// has no terminal thread data, or no context in it).
BridgeContext* GetBridgeContext() noexcept;
