#include "qrb/rpc/rpc_error.hpp"

namespace qrb::rpc {

std::string RpcError::to_string() const {
  switch (kind) {
    case Kind::Spawn:
      return "failed to spawn easytier-cli: " + text;
    case Kind::Timeout:
      return "easytier-cli timed out after " + std::to_string(timeout_ms) + "ms";
    case Kind::Exit: {
      // The code is shown in its optional form, as the kernel project's tooling prints it.
      std::string c = code ? "Some(" + std::to_string(*code) + ")" : "None";
      return "easytier-cli exited with " + c + ": " + text;
    }
    case Kind::Decode:
      return "cannot decode easytier-cli json output: " + text + " (head: " + head + ")";
    case Kind::Unreachable:
      return "rpc portal unreachable";
  }
  return {};
}

}  // namespace qrb::rpc
