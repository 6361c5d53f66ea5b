/*
 * Registers fourteen configuration blocks with the caller's field table, each copied as raw JSON
 * into the matching member without looking inside it.
 */
#include "tavlib/common/config/json_config.h"

#include <string>
#include <utility>

namespace tavlib::common::config {

void JsonConfig::AddFields(utils::JsonFields& fields) {
  const std::pair<const char*, nlohmann::ordered_json*> keys[] = {
      {"MongoConfig", &MongoConfig}, {"RedisConfig", &RedisConfig}, {"TraceConfig", &TraceConfig},
      {"HTTPConfig", &HTTPConfig},   {"TCP", &TCP},                 {"MQTT", &MQTT},
      {"ATT", &ATT},                 {"Caller", &Caller},           {"AuthToken", &AuthToken},
      {"Sentry", &Sentry},           {"Kafka", &Kafka},             {"SlowInterface", &SlowInterface},
      {"Rabbit", &Rabbit},           {"AcmConfig", &AcmConfig},
  };
  for (const auto& [name, out] : keys) {
    // `out` is captured by value because `keys` is gone after return; the pointer leads into this
    // object, which must stay in place while the callback may run.
    fields.Object(name, [out](const nlohmann::ordered_json& v) {
      *out = v;
      return utils::Status::OK();
    });
  }
}

}  // namespace tavlib::common::config
