// fake-bridge DATA_FOLDER ROUTES_FILE LOG_FILE
//
// Runs the stand-in bridge (fake_bridge.h) as a program of its own for the end-to-end tests,
// until SIGTERM or SIGINT: writes its key as DATA_FOLDER/bridge.key, prints its port on a line
// of its own, and answers the routes of ROUTES_FILE, one a line:
//   METHOD PATH STATUS BODY
//   after METHOD PATH: METHOD PATH STATUS BODY
// An "after" route replaces the earlier one once a request of the first METHOD and PATH has been
// answered, so a list can change the way the real bridge's does once something was answered.
// Every request that is not a handshake is appended to LOG_FILE as one JSON line with its
// "method", "path", "body" and "authenticated".
#include <signal.h>

#include <cstdint>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/bridge/fake_bridge.h"

namespace {

struct Route {
    std::string method;
    std::string path;
    std::uint16_t status = 0;
    std::string body;
};

struct LaterRoute {
    std::string after_method;
    std::string after_path;
    Route route;
    bool applied = false;
};

int usage() {
    std::cerr << "usage: fake-bridge DATA_FOLDER ROUTES_FILE LOG_FILE\n";
    return 2;
}

// "METHOD PATH STATUS BODY"; false when the line is not one.
bool read_route(std::istringstream& in, Route& route) {
    int status = 0;
    if (!(in >> route.method >> route.path >> status) || status < 100 || status > 599) return false;
    route.status = static_cast<std::uint16_t>(status);
    std::getline(in >> std::ws, route.body);
    return true;
}

bool read_routes(const std::string& file, std::vector<Route>& now, std::vector<LaterRoute>& later) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream words(line);
        if (line.starts_with("after ")) {
            LaterRoute entry;
            std::string word;
            words >> word >> entry.after_method >> entry.after_path;
            if (!entry.after_path.ends_with(':')) return false;
            entry.after_path.pop_back();
            if (!read_route(words, entry.route)) return false;
            later.push_back(std::move(entry));
        } else {
            Route route;
            if (!read_route(words, route)) return false;
            now.push_back(std::move(route));
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    std::vector<Route> routes;
    std::vector<LaterRoute> later;
    if (!read_routes(argv[2], routes, later)) return usage();

    // Taken by sigtimedwait below; blocked before the bridge's thread starts so it inherits that.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        tovik::testing::FakeBridge bridge;
        for (const Route& route : routes) bridge.route(route.method, route.path, route.status, route.body);
        bridge.write_key_file(argv[1]);
        std::ofstream log(argv[3], std::ios::app);
        std::cout << bridge.port() << std::endl;

        std::size_t logged = 0;
        const timespec tick{0, 20'000'000};
        for (;;) {
            const auto calls = bridge.calls();
            for (; logged < calls.size(); ++logged) {
                const auto& call = calls[logged];
                const nlohmann::json line = {
                    {"method", call.method}, {"path", call.path}, {"body", call.body}, {"authenticated", call.authenticated}};
                log << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
                for (LaterRoute& entry : later) {
                    if (entry.applied || entry.after_method != call.method || entry.after_path != call.path) continue;
                    entry.applied = true;
                    bridge.route(entry.route.method, entry.route.path, entry.route.status, entry.route.body);
                }
            }
            if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) break;
        }
    } catch (const std::exception& e) {
        std::cerr << "fake-bridge: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
