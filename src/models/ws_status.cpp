/*
 * Writes a WsStatus as one JSON object with fixed key order: write_ws_status fills a writer the
 * caller holds, and ws_status_to_json wraps it with a local string.
 */
#include "models/ws_status.h"

#include "json/json_writer.h"

namespace tarvelo {

void write_ws_status(CompactWriter& writer, const WsStatus& status) {
  writer.begin_object();
  writer.key("ready");
  writer.boolean(status.ready);
  writer.key("port");
  writer.unsigned_integer(status.port);
  writer.key("connected_clients");
  writer.unsigned_integer(status.connected_clients);
  writer.end_object();
}

std::string ws_status_to_json(const WsStatus& status) {
  std::string out;
  CompactWriter writer(out);
  write_ws_status(writer, status);
  return out;
}

}  // namespace tarvelo
