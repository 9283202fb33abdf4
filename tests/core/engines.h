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

#include "data/connection.h"
#include "data/db.h"
#include "data/schema.h"
#include "data/server.h"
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
    explicit EngineShop(Engine engine, bool tables = true) : engine_(engine) {
        if (engine == Engine::file) {
            file_.emplace(open_db(dir_.file("ims.db")));
        } else {
            conninfo_ = PrivateServer::shared().fresh_database();
            server_.emplace(conninfo_);
        }
        if (tables) create_tables(db());
    }

    Db db() {
        if (file_) return *file_;
        return *server_;
    }
    Engine engine() const { return engine_; }
    bool on_server() const { return engine_ == Engine::server; }
    // The connection string of the server database; empty for ims.db.
    const std::string& conninfo() const { return conninfo_; }
    // The path of ims.db; only for the file engine.
    std::string file_path() const { return dir_.file("ims.db"); }

    // Runs statements without parameters, as another program would.
    void exec(const std::string& sql) {
        if (file_)
            file_->exec(sql);
        else
            server_->script(sql);
    }

    // A second connection of its own to the same database.
    class Other {
    public:
        explicit Other(EngineShop& shop) {
            if (shop.file_)
                file_.emplace(open_db(shop.file_path()));
            else
                server_.emplace(shop.conninfo_);
        }
        Db db() {
            if (file_) return *file_;
            return *server_;
        }
        void exec(const std::string& sql) {
            if (file_)
                file_->exec(sql);
            else
                server_->script(sql);
        }

    private:
        std::optional<SQLite::Database> file_;
        std::optional<ServerConnection> server_;
    };

private:
    Engine engine_;
    TempFolder dir_{"engine"};
    std::string conninfo_;
    std::optional<SQLite::Database> file_;
    std::optional<ServerConnection> server_;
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
