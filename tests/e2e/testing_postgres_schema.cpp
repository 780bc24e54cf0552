/*
 * Gives a test a PostgreSQL schema of its own by running the psql program as a child process.
 * Construction, destruction and Run all go through RunPsql, which feeds a script to psql over one
 * pipe, collects its standard output over another and turns the exit status into a bool. made_
 * keeps the result of the creation script and decides whether the destructor drops anything.
 */
#include "testing_postgres_schema.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "testing_control_plane_seed.h"

namespace norq::e2e {

PostgresSchema::PostgresSchema(const std::string& tag)
    : name_("norq_e2e_" + tag + "_" + std::to_string(::getpid())) {
  // Process ids are reused, so a run that was killed may have left a schema of this name behind.
  // Dropping it first makes the new one start empty.
  made_ = RunPsql("DROP SCHEMA IF EXISTS " + name_ + " CASCADE; CREATE SCHEMA " + name_, nullptr);
}

PostgresSchema::~PostgresSchema() {
  if (made_) RunPsql("DROP SCHEMA IF EXISTS " + name_ + " CASCADE", nullptr);
}

std::string PostgresSchema::DSN() {
  return "host=" + Env("NORQ_TEST_PG_HOST") + " port=" + Env("NORQ_TEST_PG_PORT") +
         " user=" + Env("NORQ_TEST_PG_USER") + " password=" + Env("NORQ_TEST_PG_PASSWORD") +
         " dbname=" + Env("NORQ_TEST_PG_DB") + " sslmode=disable";
}

std::string PostgresSchema::ScopedDSN() const {
  return DSN() + " options='-c search_path=" + name_ + "'";
}

bool PostgresSchema::Run(const std::string& script, std::string* output) const {
  // Each call starts a new psql and so a new session; the search path has to be set again every
  // time.
  return RunPsql("SET search_path TO " + name_ + ";\n" + script, output);
}

bool PostgresSchema::RunPsql(const std::string& script, std::string* output) const {
  // The script goes in on standard input, as a heredoc gives it to psql,
  // so psql reads it statement by statement.
  int in[2], out[2];
  if (::pipe(in) != 0) return false;
  if (::pipe(out) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    // After dup2 the child must close every original pipe end. If it kept in[1], psql would hold a
    // writer of its own standard input open and never see the end of the script.
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    setenv("PGPASSWORD", Env("NORQ_TEST_PG_PASSWORD").c_str(), 1);
    setenv("PGOPTIONS", "-c client_min_messages=warning", 1);
    std::vector<std::string> all = {"psql",
                                    "-h",
                                    Env("NORQ_TEST_PG_HOST"),
                                    "-p",
                                    Env("NORQ_TEST_PG_PORT"),
                                    "-U",
                                    Env("NORQ_TEST_PG_USER"),
                                    "-d",
                                    Env("NORQ_TEST_PG_DB"),
                                    "-X",
                                    "-q",
                                    "-A",
                                    "-t",
                                    "-v",
                                    "ON_ERROR_STOP=1"};
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("psql", argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, and 127 makes RunPsql return false.
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // A psql that stops at an error stops reading too; the write then fails
  // rather than ending the test process. The scripts' output is small, so
  // writing all of a script before reading cannot fill both pipes.
  std::signal(SIGPIPE, SIG_IGN);
  const std::string text_in = script + "\n";
  size_t done = 0;
  while (pid > 0 && done < text_in.size()) {
    ssize_t w = ::write(in[1], text_in.data() + done, text_in.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  ::close(in[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  // The text is handed over even when psql failed; *output stays untouched when no child could be
  // started or waited for.
  if (output != nullptr) *output = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace norq::e2e
