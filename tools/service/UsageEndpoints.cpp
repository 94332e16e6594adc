#include "Service.h"

// The usage log: one GET of /pv per usage report. The request log keeps each raw query; the
// collector reads no reply, so a short text is all it gets.
void registerUsageEndpoints(Service &service) {
    service.server().Get("/pv", [](const httplib::Request &req, httplib::Response &res) {
        if (!req.has_param("appkey") || !req.has_param("currevent")) {
            res.status = 400;
            res.set_content("appkey and currevent are required\n", "text/plain");
            return;
        }
        res.set_content("ok\n", "text/plain");
    });
}
