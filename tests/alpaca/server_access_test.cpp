// server_access_test.cpp: Basic authentication on and off, the auth file's checks, discovery of a running server
// over loopback, and many clients at once while exposures run.
#include "server_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace korvelux::alpaca::test {
namespace {

using nlohmann::json;

// Starts real server processes with chosen command lines and checks how they treat callers.
// AuthFile writes a credentials file with a given mode for --auth-file; requests then arrive with
// no, wrong or right credentials, and a file that others can read must stop the start. The
// discovery test sends a UDP datagram and compares the reply with the HTTP port. In the load test
// four polling threads share one server with the main thread, which takes frames, and atomic
// counters collect the results.
class AuthFile {
  public:
    AuthFile(const std::string &text, mode_t mode) {
        // An array and not a pointer to a literal, because mkstemp writes the chosen name over the
        // X characters.
        char pattern[] = "/tmp/korvelux-alpaca-auth-XXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        path_ = pattern;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the mode is set and before a server can read it.
        std::ofstream(path_) << text;
        // mkstemp creates the file for its owner only, so a wider mode such as 0644 has to be set
        // explicitly. chmod applies it without regard to the umask.
        chmod(path_.c_str(), mode);
    }
    ~AuthFile() { unlink(path_.c_str()); }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

std::vector<std::string> withArguments(std::vector<std::string> extra) {
    std::vector<std::string> arguments = defaultServerArguments();
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

TEST(ServerAuth, EveryPathNeedsTheCredentialsWhenAnAuthFileIsGiven) {
    // Declared before the server, so it is destroyed after it and the file exists for as long as
    // the server runs.
    const AuthFile file("observer:clear skies\n", 0600);
    ServerProcess server(withArguments({"--auth-file", file.path()}));
    AlpacaClient client(server.port());
    for (const char *path : {"/api/v1/camera/0/name", "/management/apiversions", "/setup"}) {
        const auto none = client.raw("GET", path);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->status, 401) << path;
        // rfind with position 0 can match only at the start, so this tests for the prefix "Basic
        // ".
        EXPECT_EQ(none->get_header_value("WWW-Authenticate").rfind("Basic ", 0), 0u) << path;
    }
    client.http().set_basic_auth("observer", "clear sky");
    EXPECT_EQ(client.raw("GET", "/api/v1/camera/0/name")->status, 401);
    EXPECT_EQ(client.raw("PUT", "/api/v1/camera/0/connected", "Connected=true")->status, 401);
    client.http().set_basic_auth("observer", "clear skies");
    EXPECT_EQ(client.raw("GET", "/api/v1/camera/0/name")->status, 200);
    // The refused PUT did nothing.
    EXPECT_EQ(client.get("connected")["Value"], false);
    // The password must not appear in either output stream, even after requests that were refused
    // and accepted.
    EXPECT_EQ(server.output().find("clear skies"), std::string::npos);
}

TEST(ServerAuth, WithoutAnAuthFileNoCredentialsAreAsked) {
    ServerProcess server;
    const auto answer = AlpacaClient(server.port()).raw("GET", "/api/v1/camera/0/name");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

TEST(ServerAuth, AnAuthFileOthersCanReadIsRefusedAtStart) {
    const AuthFile file("observer:clear skies\n", 0644);
    std::string output;
    EXPECT_EQ(runServerToExit(withArguments({"--auth-file", file.path()}), &output), 2);
    EXPECT_NE(output.find("chmod 600"), std::string::npos) << output;
    EXPECT_EQ(output.find("clear skies"), std::string::npos) << output;
}

// A UDP port free at this moment; the server takes it (with SO_REUSEADDR) right after.
int freeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    // sin_port is still zero here, so bind lets the system choose a port, and getsockname reads
    // the choice back in network byte order.
    bind(fd, reinterpret_cast<sockaddr *>(&where), sizeof where);
    socklen_t length = sizeof where;
    getsockname(fd, reinterpret_cast<sockaddr *>(&where), &length);
    close(fd);
    return ntohs(where.sin_port);
}

TEST(ServerDiscovery, AnswersWithTheHttpPortOverLoopback) {
    const int discoveryPort = freeUdpPort();
    std::vector<std::string> arguments = withArguments({});
    // The default arguments already hold --discovery-port with 0, so its value is replaced in
    // place and not given a second time. Stopping at i + 1 keeps the value's slot inside the
    // vector.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "--discovery-port") arguments[i + 1] = std::to_string(discoveryPort);
    ServerProcess server(arguments);

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(discoveryPort));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    const std::string message = "alpacadiscovery1";
    std::string answer;
    // Datagrams may be lost; a few tries, each waiting a second.
    for (int attempt = 0; attempt < 5 && answer.empty(); ++attempt) {
        sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) == 1) {
            char buffer[128];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    // The socket is closed first because a failing ASSERT returns from the test at once.
    ASSERT_FALSE(answer.empty()) << server.output();
    EXPECT_EQ(json::parse(answer), json({{"AlpacaPort", server.port()}}));
}

// Several clients poll at 100 requests a second in all for ten seconds while another takes frames and downloads
// them; every answer arrives and none is an error.
TEST(ServerLoad, HundredRequestsASecondFromSeveralClientsWhileExposuresRun) {
    ServerProcess server;
    AlpacaClient camera(server.port());
    ASSERT_EQ(camera.put("connected", "Connected=true")["ErrorNumber"], 0);
    camera.put("numx", "NumX=512");
    camera.put("numy", "NumY=384");

    constexpr int POLLERS = 4;
    constexpr auto RUN = std::chrono::seconds(10);
    // 1000 * 4 / 100 is 40 ms between the requests of one poller, so 25 a second from each and 100
    // from the four together.
    constexpr auto PERIOD = std::chrono::milliseconds(1000 * POLLERS / 100);
    const auto end = std::chrono::steady_clock::now() + RUN;
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> pollers;
    // The lambda copies i, which the loop goes on changing, and refers to the server, the counters
    // and the end time, which outlive the joined threads.
    for (int i = 0; i < POLLERS; ++i)
        pollers.emplace_back([&, i] {
            AlpacaClient client(server.port());
            const char *members[] = {"camerastate", "imageready", "percentcompleted", "ispulseguiding", "binx"};
            auto next = std::chrono::steady_clock::now();
            for (unsigned n = 0; std::chrono::steady_clock::now() < end; ++n) {
                try {
                    // Adding i starts the pollers on different members: at n = 0 poller 3 asks for
                    // ispulseguiding while poller 0 asks for camerastate.
                    const json answer = client.get(members[(n + static_cast<unsigned>(i)) % 5]);
                    if (answer["ErrorNumber"] == 0)
                        ++answered;
                    else
                        ++failed;
                } catch (const std::exception &) {
                    // get throws when no answer comes or the status is not 200. The exception has
                    // to be caught in the thread, since one that escaped would end the whole test
                    // program.
                    ++failed;
                }
                // The next deadline counts from the previous one and not from now, so a slow
                // answer is followed by quicker requests and the average rate holds.
                next += PERIOD;
                std::this_thread::sleep_until(next);
            }
        });
    int frames = 0;
    int frameFailures = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (camera.put("startexposure", "Duration=2&Light=true")["ErrorNumber"] != 0 || !camera.waitForImage()) {
            ++frameFailures;
            continue;
        }
        const auto bytes = camera.raw("GET", "/api/v1/camera/0/imagearray", {}, {{"Accept", "application/imagebytes"}});
        // A 44-byte header and one byte per pixel: 44 + 512 * 384 = 196652 bytes.
        if (!bytes || bytes->status != 200 || bytes->body.size() != 44u + 512u * 384u)
            ++frameFailures;
        else
            ++frames;
    }
    // The counters are final only once the pollers have ended, so the joins come before the
    // checks.
    for (std::thread &t : pollers)
        t.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(frameFailures, 0);
    EXPECT_GT(frames, 0);
    EXPECT_GT(answered, 0);
}

} // namespace
} // namespace korvelux::alpaca::test
