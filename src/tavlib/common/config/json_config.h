#pragma once

#include <array>
#include <string_view>

#include "tavlib/common/utils/json_decode.h"

namespace tavlib::common::config {

// The configuration block shared by the services built on this library. Its
// keys stand at the top level of a service's configuration file. This service
// reads none of their values; each must still be an object (or null) when
// present.
struct JsonConfig {
  static constexpr std::array<std::string_view, 14> kKeys = {
      "MongoConfig", "RedisConfig", "TraceConfig", "HTTPConfig", "TCP",           "MQTT",   "ATT",
      "Caller",      "AuthToken",   "Sentry",      "Kafka",      "SlowInterface", "Rabbit", "AcmConfig",
  };

  // Adds the block's keys to the field table of the record that embeds it.
  template <typename T>
  static void AddFields(utils::JsonFields<T>& fields) {
    for (std::string_view key : kKeys) fields.AnyObject(std::string(key));
  }
};

}  // namespace tavlib::common::config
