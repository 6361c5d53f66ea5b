#pragma once

#include <nlohmann/json.hpp>

#include "tavlib/common/utils/json_decode.h"

namespace tavlib::common::config {

// The configuration block shared by the services built on this library. Its
// keys stand at the top level of a service's configuration file. This service
// reads none of their values; each must still be an object (or null) when
// present, and its content is kept as written.
struct JsonConfig {
  nlohmann::ordered_json MongoConfig;
  nlohmann::ordered_json RedisConfig;
  nlohmann::ordered_json TraceConfig;
  nlohmann::ordered_json HTTPConfig;
  nlohmann::ordered_json TCP;
  nlohmann::ordered_json MQTT;
  nlohmann::ordered_json ATT;
  nlohmann::ordered_json Caller;
  nlohmann::ordered_json AuthToken;
  nlohmann::ordered_json Sentry;
  nlohmann::ordered_json Kafka;
  nlohmann::ordered_json SlowInterface;
  nlohmann::ordered_json Rabbit;
  nlohmann::ordered_json AcmConfig;

  // Adds the block's keys to the field table of the record that embeds it.
  void AddFields(utils::JsonFields& fields);
};

}  // namespace tavlib::common::config
