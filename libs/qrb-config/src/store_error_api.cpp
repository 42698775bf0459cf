#include "qrb/config/store_error_api.hpp"

namespace qrb::config {

ApiError store_error_to_api(const StoreError& error) {
  switch (error.kind()) {
    case StoreError::Kind::InstanceNotFound:
      return ApiError::make("B1004", "找不到该实例", "刷新列表后重试")
          .with_detail("instance `" + error.detail() + "` not found");
    case StoreError::Kind::SecretUnresolved:
      return ApiError::from_kind(ErrorKind::SecretUnavailable).with_detail(error.to_string());
    default:
      return ApiError::from_kind(ErrorKind::ConfigInvalid).with_detail(error.to_string());
  }
}

}  // namespace qrb::config
