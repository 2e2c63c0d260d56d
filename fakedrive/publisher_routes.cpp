// The publisher's page: the newest version between "yun" and "xiazai", the thanks list
// between "tebie" and "mingxie"; and its download page.

#include "fakedrive/server_state.h"

namespace fakedrive {

void add_publisher_routes(httplib::Server& server, ServerState& state) {
    server.Get("/publisher", [&state](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tarrow</title></head>"
                        "<body><p>最新版本 yun" + state.options.version + "xiazai</p><p>tebie" +
                            state.options.thanks + "mingxie</p></body></html>",
                        "text/html; charset=utf-8");
    });
    server.Get("/publisher/download", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!DOCTYPE html><html><body><h1>Tarrow 下载</h1></body></html>",
                        "text/html; charset=utf-8");
    });
}

}  // namespace fakedrive
