// simserver: the simulated launcher and logic as a program, for tests whose terminal runs
// in another process.  Test support, never installed.
//
//   simserver --scenario NAME [--param KEY=VALUE]... [--table PATH] --port-file PATH
//             [--record PATH]
//
// --table PATH is the parameter table=PATH (the evaluation table of evalhost_session).
// Listens on 127.0.0.1 with port 0, writes the port (decimal, newline) into the port file
// once it listens, and ends when the scenario's logic has ended or on SIGTERM, writing the
// record then: one line per request and per frame received.
#include "testing/simserver/clientset.h"
#include "testing/simserver/launcher.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_term{false};
void on_term(int) { g_term = true; }

int usage() {
    std::fprintf(stderr, "usage: simserver --scenario NAME [--param KEY=VALUE]... "
                         "[--table PATH] --port-file PATH [--record PATH]\nscenarios:");
    for (const std::string& n : simserver::scenario_names())
        std::fprintf(stderr, " %s", n.c_str());
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--clientset")
        return simserver::client_set_main(argc, argv);
    std::string scenario, port_file, record;
    simserver::Params params;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        std::string v = argv[++i];
        if (a == "--scenario") {
            scenario = v;
        } else if (a == "--port-file") {
            port_file = v;
        } else if (a == "--record") {
            record = v;
        } else if (a == "--table") {
            params["table"] = v;
        } else if (a == "--param") {
            size_t eq = v.find('=');
            if (eq == std::string::npos)
                return usage();
            params[v.substr(0, eq)] = v.substr(eq + 1);
        } else {
            return usage();
        }
    }
    if (scenario.empty() || port_file.empty())
        return usage();
    std::signal(SIGTERM, on_term);
    bool ended = false;
    {
        simserver::SimLauncher launcher(simserver::find_scenario(scenario)(params));
        if (launcher.port() == 0) {
            std::fprintf(stderr, "simserver: cannot listen\n");
            return 1;
        }
        {
            // Written whole under another name, then renamed, so that a reader never sees
            // half a port.
            std::string tmp = port_file + ".tmp";
            std::ofstream(tmp) << launcher.port() << "\n";
            std::rename(tmp.c_str(), port_file.c_str());
        }
        while (!g_term && !launcher.logic().wait_done(simserver::ms(20))) {
        }
        ended = !g_term;
        if (!record.empty()) {
            std::ofstream out(record);
            for (const std::string& l : launcher.record_lines())
                out << l << "\n";
        }
    }
    return ended || g_term ? 0 : 1;
}
