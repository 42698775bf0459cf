#include "qrb/ipc/command_names.hpp"

#include "qrb/ipc/name_table.hpp"

namespace qrb::ipc {
namespace {

constexpr NameTable<BackendCommand, kBackendCommandCount> kBackendCommands({{
#define QRB_BACKEND_COMMAND_ROW(id, name) {name, BackendCommand::id},
    QRB_BACKEND_COMMANDS(QRB_BACKEND_COMMAND_ROW)
#undef QRB_BACKEND_COMMAND_ROW
}});

static_assert(kBackendCommandCount == 51);

}  // namespace

std::optional<BackendCommand> find_backend_command(std::string_view name) {
  return kBackendCommands.find(name);
}

}  // namespace qrb::ipc
