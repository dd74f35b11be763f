/*
 * Starts a throwaway PostgreSQL server inside the constructor and tears it down in the destructor,
 * so the object's lifetime is the server's. Each setup step that fails leaves a reason and returns
 * early with the server not ready, and the destructor then cleans up whatever exists so far.
 * Short-lived tools are run and waited for, while the server is only spawned and its process id
 * kept. Databases can be asked for once the server reports itself available.
 */
#pragma once
// A PostgreSQL server of the test's own: `initdb` into a temporary folder and
// `postgres` listening only on a Unix socket there, as the `postgres` user when the
// test runs as root; stopped by its process id, its folder removed. Not there (no
// server installed, or no such user): available() is false and why() says so.
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace historytest {

class PostgresServer {
public:
    PostgresServer()
    {
        const std::string bin = "/usr/lib/postgresql/15/bin";
        if (!std::filesystem::exists(bin + "/initdb") || !std::filesystem::exists(bin + "/postgres")) {
            why_ = "PostgreSQL 15 is not installed (" + bin + "; scripts/setup installs it)";
            return;
        }
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        if (uid == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (!pw) {
                why_ = "running as root and there is no user postgres to run the server as";
                return;
            }
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
        // mkdtemp overwrites the six X in place, so this must be a writable array.
        char dir[] = "/tmp/kelvario-pg-XXXXXX";
        if (!::mkdtemp(dir)) {
            why_ = "no temporary folder";
            return;
        }
        // Set only once the folder exists: the destructor removes whatever this names.
        dir_ = dir;
        // mkdtemp makes the folder with mode 0700, so under root the server's user could not enter
        // it without this.
        if (::chown(dir, uid, gid) != 0) {
            why_ = "cannot give the folder to the server's user";
            return;
        }
        if (run({bin + "/initdb", "-D", dir_ + "/data", "-U", "postgres", "--auth=trust", "-E", "UTF8",
                 "--no-sync"},
                uid, gid, true) != 0) {
            why_ = "initdb failed (see " + dir_ + "/log)";
            return;
        }
        pid_ = spawn({bin + "/postgres", "-D", dir_ + "/data", "-k", dir_, "-c", "listen_addresses=",
                      "-c", "fsync=off", "-c", "max_connections=60"},
                     uid, gid);
        // Ready once its socket answers.
        for (int i = 0; i < 300 && !std::filesystem::exists(dir_ + "/.s.PGSQL.5432.lock"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // The lock file can appear before connections are accepted, so pg_isready must also exit
        // with 0; up to 300 tries, 100 ms apart.
        for (int i = 0; i < 300; ++i) {
            if (run({"/usr/lib/postgresql/15/bin/pg_isready", "-h", dir_, "-q"}, uid, gid, true) == 0) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ready_)
            why_ = "the server did not start (see " + dir_ + "/log)";
        uid_ = uid;
        gid_ = gid;
    }
    ~PostgresServer()
    {
        // With -1, kill would signal every process it may, not one server.
        if (pid_ > 0) {
            ::kill(pid_, SIGINT); // its fast shutdown
            int status = 0;
            // waitpid gives 0 while the server still runs, for up to 200 x 50 ms = 10 s. Once it
            // has been reaped here, the call below returns -1, so SIGKILL never goes to a process
            // id that is no longer ours.
            for (int i = 0; i < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        if (!dir_.empty()) {
            // The error code overload keeps a failed removal from throwing out of the destructor.
            std::error_code e;
            std::filesystem::remove_all(dir_, e);
        }
    }
    bool available() const { return ready_; }
    const std::string& why() const { return why_; }
    // A new database, and its URI for libpq (the socket's folder as its host).
    std::string database(const std::string& name)
    {
        run({"/usr/lib/postgresql/15/bin/createdb", "-h", dir_, "-U", "postgres", name}, uid_, gid_, true);
        return "postgresql://postgres@/" + name + "?host=" + dir_;
    }

private:
    pid_t spawn(const std::vector<std::string>& args, uid_t uid, gid_t gid)
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int log = ::open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            // Groups go first and the user last: after setuid the process may no longer change its
            // groups.
            if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
                ::_exit(126);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }
    int run(const std::vector<std::string>& args, uid_t uid, gid_t gid, bool)
    {
        const pid_t pid = spawn(args, uid, gid);
        int status = 0;
        if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
            return -1;
        // An exit with 2 gives 2; a death by signal gives -1, so it never passes for success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string dir_, why_;
    pid_t pid_ = -1;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool ready_ = false;
};

} // namespace historytest
