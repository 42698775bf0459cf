#pragma once
// Enumerations of which one variant carries a text that matches none of the fixed names
// (a kernel-reported class we do not know). On the wire the other variants are their names
// and that one is an object with a single member, the variant's name, holding the text.
//
//   struct RouteCost { enum class Kind { local, p2p, relay, unknown }; Kind kind; std::string text; };
//   QRB_ENUM_NAMES(RouteCost::Kind, "local", "p2p", "relay", "unknown");
//   QRB_TEXT_VARIANT(RouteCost, kind, text, RouteCost::Kind::unknown);
#include "qrb/config/fields.hpp"

namespace qrb::config {

// Specialised once per type through QRB_TEXT_VARIANT.
template <class T>
struct TextVariant;

template <class T>
concept TextVariantEnum = requires {
  TextVariant<T>::kind;
  TextVariant<T>::text;
  TextVariant<T>::text_kind;
};

}  // namespace qrb::config

#define QRB_TEXT_VARIANT(Type, kind_member, text_member, text_variant) \
  template <>                                                          \
  struct qrb::config::TextVariant<Type> {                              \
    static constexpr auto kind = &Type::kind_member;                   \
    static constexpr auto text = &Type::text_member;                   \
    static constexpr auto text_kind = text_variant;                    \
  }
