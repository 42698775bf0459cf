#include "command_names.hpp"

#include "qrb/ipc/name_table.hpp"

namespace qrb::commands {
namespace {

#define QRB_COMMAND_COUNT(id, name) +1
constexpr std::size_t kCommandCount =
    0 QRB_BACKEND_COMMANDS(QRB_COMMAND_COUNT) QRB_PROGRAM_COMMANDS(QRB_COMMAND_COUNT);
#undef QRB_COMMAND_COUNT
static_assert(kCommandCount == 63);

constexpr ipc::NameTable<Command, kCommandCount> kNames({{
#define QRB_COMMAND_ROW(id, name) {name, Command::id},
    QRB_BACKEND_COMMANDS(QRB_COMMAND_ROW) QRB_PROGRAM_COMMANDS(QRB_COMMAND_ROW)
#undef QRB_COMMAND_ROW
}});

}  // namespace

std::optional<Command> find_command(std::string_view name) { return kNames.find(name); }

}  // namespace qrb::commands
