#pragma once
// The stand-in kernel's run mode: what a started kernel does, steered by a scenario.
//
//   QRB_STANDIN_RUN    comma-separated scenario steps (default: run until killed):
//                        exit=<ms>:<code>  end by itself after <ms> with <code>
//                        ignore-term       ignore SIGTERM (and SIGINT, SIGHUP)
//                        grandchild        fork a child that keeps running after this one
//                        no-rpc            do not open the control-plane port
//   QRB_STANDIN_PRINT  printed to stderr before anything else: "listen-failure",
//                      "adapter-failure", or any other text ("|" starts a new line)
//   QRB_STANDIN_LAST_WORDS  the same choices, printed just before an exit= step ends the
//                      program, where a real kernel reports why it stops
//
// It prints "arg: <argument>" per argument, "cwd: <folder>", "withheld-check: <name>" for every
// inherited ET_* variable, "config: <bytes> bytes" after reading the -c file, "rpc: <port>"
// once the -r port listens on 127.0.0.1 and "grandchild: <pid>"; stdout is flushed per line.
// Like the real kernel it logs its configuration as it starts, the network secret in the real
// kernel's string forms and its network identity in debug form (config_dump.hpp).

namespace qrb::standin {

int run_kernel(int argc, char** argv);

}  // namespace qrb::standin
