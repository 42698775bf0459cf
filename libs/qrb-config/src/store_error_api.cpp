/*
 * Sorts file system errors into store errors, and store errors into the codes and hints of the
 * API.
 */
#include "qrb/config/store_error_api.hpp"

namespace qrb::config {

StoreError place_error(const std::filesystem::path& path, const std::error_code& ec) {
  // A link loop, or a file where a folder should be, means the place itself is wrong rather than
  // the access to it.
  if (ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::not_a_directory)
    return StoreError::not_own_place(path);
  return StoreError::io(path, ec);
}

ApiError store_error_to_api(const StoreError& error) {
  switch (error.kind()) {
    case StoreError::Kind::InstanceNotFound:
      return ApiError::make("B1004", "找不到该实例", "刷新列表后重试")
          .with_detail("instance `" + error.detail() + "` not found");
    case StoreError::Kind::NotOwnPlace:
      return ApiError::make("B1900", "数据目录中的 " + error.path() + " 是链接或类型不对，已拒绝经由它读写",
                            "把它换回 Quorbel 自己的文件夹或文件（或移走）后重试")
          .with_detail(error.to_string());
    case StoreError::Kind::SecretUnresolved:
      return ApiError::from_kind(ErrorKind::SecretUnavailable).with_detail(error.to_string());
    // Io, Json and the other kinds not named above share one code; the to_string text in the
    // detail keeps them apart.
    default:
      return ApiError::from_kind(ErrorKind::ConfigInvalid).with_detail(error.to_string());
  }
}

}  // namespace qrb::config
