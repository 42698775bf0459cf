/*
 * Opens the private temp folder for transfers, handing over XDG_RUNTIME_DIR from the context, and
 * turns failure into a kernel I/O error.
 */
#include "qrb/kernel/transfer_context.hpp"

#include "qrb/platform/private_temp.hpp"

namespace qrb::kernel {

KernelResult<platform::HeldDir> transfer_folder(const TransferContext& ctx) {
  auto dir = platform::hold_private_temp_dir_for(ctx.env("XDG_RUNTIME_DIR"));
  if (!dir) return fail(KernelError::io(dir.error().path, dir.error().message));
  return std::move(dir).value();
}

}  // namespace qrb::kernel
