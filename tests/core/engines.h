#pragma once
// The core tests that must hold on both engines run once on an ims.db in a temporary folder and
// once on a fresh database of the private test server.
//
//   class Records : public ::testing::TestWithParam<ims::test::Engine> { ... EngineShop
//   shop{GetParam()}; }; INSTANTIATE_TEST_SUITE_P(Engines, Records, ims::test::kBothEngines,
//   ims::test::engine_name);

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/db.h"
#include "data/schema.h"
#include "server/private_server.h"
#include "temp_folder.h"

namespace ims::test {

enum class Engine { file, server };

inline const auto kBothEngines = ::testing::Values(Engine::file, Engine::server);

inline std::string engine_name(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::file ? "ims_db" : "server";
}

// One shop database on one engine, with the five tables (or none), and a connection to it.
class EngineShop {
public:
    explicit EngineShop(Engine engine, bool tables = true)
        : engine_(engine),
          place_(engine == Engine::file
                     ? database_file(dir_.file("ims.db"))
                     : database_server(PrivateServer::shared().fresh_database())),
          db_(open_database(place_)) {
        if (tables) create_tables(db_);
    }

    Connection& db() { return db_; }
    Engine engine() const { return engine_; }
    bool on_server() const { return engine_ == Engine::server; }
    // Where the database is, for open_database(place).
    const DatabasePlace& place() const { return place_; }

    // Runs one statement without parameters, as another program would.
    void exec(const std::string& sql) { db_.run(sql); }

private:
    Engine engine_;
    TempFolder dir_{"engine"};
    DatabasePlace place_;
    Connection db_;
};

// What a failing call threw, as the database error report would show it after "Error due to : ".
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace ims::test
