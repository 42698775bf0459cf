#pragma once
// The stand-in's control plane. The core serves it on its rpc port; the control tool connects,
// sends its command word and a line feed, and prints what comes back.
//
// Core side:  QRB_STANDIN_RPC      serve (default) | hang (accept, never answer) | close
//                                  (accept and close at once)
//             QRB_STANDIN_RPC_DIR  a folder; <word>.json there replaces the built-in answer
// Tool side:  QRB_STANDIN_CLI      query (default) | empty (print nothing) | garbage (print
//                                  text that is no JSON) | hang | fail (stderr "boom", exit 1)
#include <string>
#include <string_view>

namespace qrb::standin {

// The built-in answer to a command word, in the shapes the kernel's tool prints;
// QRB_STANDIN_ANSWERS=newer picks the newer builds' serialisation of `node` and `stats`;
// QRB_STANDIN_NAT="<udp>,<tcp>" the node's NAT class numbers.
std::string control_answer(std::string_view word);
// The configuration text the `node` answer reports (the core passes the file it read).
void set_node_config(std::string text);

// Answers one accepted connection (and closes it, unless the portal is to hang).
void answer_connection(int fd);
// Serves the control plane on a listening socket until it is shut down (run it on a thread).
void serve_control_plane(int listen_fd);

// The variable's text to stderr ("listen-failure", "adapter-failure", or a text in which
// "|" starts a new line); nothing when unset or empty.
void print_env_lines(const char* name);
// QRB_STANDIN_LAST_WORDS, printed where a kernel that ends reports why.
void print_last_words();

// The control tool's query mode: argv must be exactly -o json -p <ipv4>:<port> <word>.
int answer_control(int argc, char** argv);

}  // namespace qrb::standin
