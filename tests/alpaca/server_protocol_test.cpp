// server_protocol_test.cpp: the server as clients see it: management API, paths, error classes, parameter
// names, transaction numbers and what malformed requests get.
#include "server_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

namespace korvelux::alpaca::test {
namespace {

using nlohmann::json;

// Alpaca ErrorNumber values. They travel in the JSON of an HTTP 200 answer, where 0 means success,
// so they are a separate range from the HTTP statuses checked below.
constexpr int NOT_IMPLEMENTED = 0x400;
constexpr int INVALID_VALUE = 0x401;
constexpr int VALUE_NOT_SET = 0x402;
constexpr int NOT_CONNECTED = 0x407;
constexpr int INVALID_OPERATION = 0x40B;

// GoogleTest builds a new fixture for each test, so each one gets its own server process and
// starts with a disconnected camera at its initial settings. server_ must stay declared before
// client_: client_'s initializer asks it for the port, and destruction in reverse order drops the
// client before the server is killed.
class ServerProtocol : public ::testing::Test {
  protected:
    ServerProcess server_;
    AlpacaClient client_{server_.port()};
    // ASSERT_EQ needs a function that returns void. A failure leaves connect() only and does not
    // return from the test that called it.
    void connect() { ASSERT_EQ(client_.put("connected", "Connected=true")["ErrorNumber"], 0); }
};

TEST_F(ServerProtocol, ManagementApiDescribesOneCamera) {
    // Management paths go through raw() because get() and put() only address members under
    // /api/v1/{device}.
    auto versions = client_.raw("GET", "/management/apiversions?ClientTransactionID=3");
    // Must come before the -> accesses below: a failed exchange has no response to read.
    ASSERT_TRUE(versions);
    ASSERT_EQ(versions->status, 200);
    const json v = json::parse(versions->body);
    EXPECT_EQ(v["Value"], json::array({1}));
    EXPECT_EQ(v["ClientTransactionID"], 3);

    const json description = json::parse(client_.raw("GET", "/management/v1/description")->body)["Value"];
    for (const char *field : {"ServerName", "Manufacturer", "ManufacturerVersion", "Location"})
        EXPECT_TRUE(description[field].is_string()) << field;

    const json devices = json::parse(client_.raw("GET", "/management/v1/configureddevices")->body)["Value"];
    // Fatal on purpose, since operator[] on a const json array does not check its index and
    // devices[0] is read next.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["DeviceType"], "Camera");
    EXPECT_EQ(devices[0]["DeviceNumber"], 0);
    // The conversion to std::string throws if the value is not a JSON string. regex_match must
    // cover the whole id, so only lower-case hex in groups of 8-4-4-4-12 passes, with nothing
    // before or after.
    const std::string id = devices[0]["UniqueID"];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << id;
    // Stable across restarts: a second server names the camera alike.
    ServerProcess other;
    // Both servers run at the same time, each on its own port, so the matching id cannot come from
    // state held in one process.
    const json again = json::parse(AlpacaClient(other.port()).raw("GET", "/management/v1/configureddevices")->body);
    EXPECT_EQ(again["Value"][0]["UniqueID"], id);
}

// Leaves out connect() deliberately: these members must answer with ErrorNumber 0 while
// "connected" is still false.
TEST_F(ServerProtocol, CommonMembersAnswerWithoutAConnection) {
    EXPECT_EQ(client_.get("connected")["Value"], false);
    EXPECT_EQ(client_.get("interfaceversion")["Value"], 3);
    EXPECT_EQ(client_.get("supportedactions")["Value"], json::array());
    // The whole value must be digits, one dot, digits: "1.2" passes, "1.2.3" or "v1.2" does not.
    EXPECT_TRUE(std::regex_match(client_.get("driverversion")["Value"].get<std::string>(), std::regex("\\d+\\.\\d+")));
    for (const char *member : {"name", "description", "driverinfo"}) {
        const json answer = client_.get(member);
        EXPECT_EQ(answer["ErrorNumber"], 0) << member;
        EXPECT_FALSE(answer["Value"].get<std::string>().empty()) << member;
    }
    // The setup page is HTML, so get(), which parses JSON, cannot fetch it.
    const auto setup = client_.raw("GET", "/setup");
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->status, 200);
    // Searches for the type instead of comparing the whole header, so a suffix such as a charset
    // is accepted.
    EXPECT_NE(setup->get_header_value("Content-Type").find("text/html"), std::string::npos);
}

// Every way a number can be wrong, per parameter: what is not a number of the parameter's kind (NaN, infinities,
// 1e309, a fraction where the camera counts whole units, past 32 bits) is 400; a number the camera cannot take
// (negative, beyond its range) is InvalidValue. Neither changes a setting.
TEST_F(ServerProtocol, BadNumbersAreRefusedAndChangeNothing) {
    connect();
    // Each entry is member:form, split at the first colon: "binx:BinX=2" becomes member "binx" and
    // form "BinX=2". These accepted values are the baseline that the reads at the end of the test
    // compare against.
    for (const char *form : {"binx:BinX=2", "gain:Gain=40", "startx:StartX=3", "numx:NumX=64", "numy:NumY=32"}) {
        const std::string text = form;
        ASSERT_EQ(client_.put(text.substr(0, text.find(':')), text.substr(text.find(':') + 1))["ErrorNumber"], 0);
    }
    // Doubles as the HTTP status to expect and as the marker in the answer column. It cannot be
    // mistaken for an ErrorNumber, because those start at 0x400, which is 1024.
    constexpr int BAD_REQUEST = 400;
    // Some rows sit on integer edges. Gain=4294967336 is 2^32 + 40, so a parser that wrapped to 32
    // bits would see 40, the gain already set; only the 400 status reveals it, not the final read.
    // 2147483647 and -2147483648 are the limits of a signed 32-bit integer: they still parse, so
    // the camera refuses them with InvalidValue.
    const struct {
        const char *member;
        const char *form;
        int answer; // 400, or the ErrorNumber of a 200 answer
    } cases[] = {
        {"gain", "Gain=nan", BAD_REQUEST},
        {"gain", "Gain=inf", BAD_REQUEST},
        {"gain", "Gain=-inf", BAD_REQUEST},
        {"gain", "Gain=1e309", BAD_REQUEST},
        {"gain", "Gain=40.5", BAD_REQUEST},
        {"gain", "Gain=4294967336", BAD_REQUEST},
        {"gain", "Gain=-1", INVALID_VALUE},
        {"gain", "Gain=101", INVALID_VALUE},
        {"binx", "BinX=NaN", BAD_REQUEST},
        {"binx", "BinX=1.5", BAD_REQUEST},
        {"binx", "BinX=-2", INVALID_VALUE},
        {"binx", "BinX=3", INVALID_VALUE},
        {"biny", "BinY=2147483647", INVALID_VALUE},
        {"startx", "StartX=0.5", BAD_REQUEST},
        {"startx", "StartX=-1", INVALID_VALUE},
        {"starty", "StartY=-2147483648", INVALID_VALUE},
        {"numx", "NumX=inf", BAD_REQUEST},
        {"numx", "NumX=0", INVALID_VALUE},
        {"numy", "NumY=-3", INVALID_VALUE},
        {"startexposure", "Duration=nan&Light=true", BAD_REQUEST},
        {"startexposure", "Duration=inf&Light=true", BAD_REQUEST},
        {"startexposure", "Duration=-inf&Light=true", BAD_REQUEST},
        {"startexposure", "Duration=1e309&Light=true", BAD_REQUEST},
        {"startexposure", "Duration=-0.001&Light=true", INVALID_VALUE},
        {"startexposure", "Duration=60.001&Light=true", INVALID_VALUE},
        {"pulseguide", "Direction=nan&Duration=10", BAD_REQUEST},
        {"pulseguide", "Direction=0&Duration=1.5", BAD_REQUEST},
        {"pulseguide", "Direction=0&Duration=-5", INVALID_VALUE},
        {"pulseguide", "Direction=0&Duration=214748365", INVALID_VALUE},
        {"pulseguide", "Direction=-1&Duration=10", INVALID_VALUE},
    };
    for (const auto &c : cases) {
        // put() fails the test on any status but 200, so rows that expect 400 have to use raw()
        // with the full path.
        if (c.answer == BAD_REQUEST) {
            const auto result = client_.raw("PUT", std::string("/api/v1/camera/0/") + c.member, c.form);
            ASSERT_TRUE(result) << c.form;
            EXPECT_EQ(result->status, BAD_REQUEST) << c.form;
            EXPECT_FALSE(result->body.empty()) << c.form;
        } else {
            const json answer = client_.put(c.member, c.form);
            EXPECT_EQ(answer["ErrorNumber"], c.answer) << c.form;
            EXPECT_FALSE(answer["ErrorMessage"].get<std::string>().empty()) << c.form;
        }
    }
    EXPECT_EQ(client_.get("binx")["Value"], 2);
    // BinY was never set successfully here; it reads 2 because setting BinX changes both axes.
    EXPECT_EQ(client_.get("biny")["Value"], 2);
    EXPECT_EQ(client_.get("gain")["Value"], 40);
    EXPECT_EQ(client_.get("startx")["Value"], 3);
    // The only StartY sent was refused, so the initial 0 must still be there.
    EXPECT_EQ(client_.get("starty")["Value"], 0);
    EXPECT_EQ(client_.get("numx")["Value"], 64);
    EXPECT_EQ(client_.get("numy")["Value"], 32);
    // State 0 is idle: none of the refused startexposure rows began an exposure.
    EXPECT_EQ(client_.get("camerastate")["Value"], 0);
    EXPECT_EQ(client_.get("ispulseguiding")["Value"], false);
}

// Every class of failure: the device's errors inside a 200 answer, and 400 for what the server cannot read.
TEST_F(ServerProtocol, ErrorClasses) {
    // Before connecting.
    EXPECT_EQ(client_.get("camerastate")["ErrorNumber"], NOT_CONNECTED);
    EXPECT_EQ(client_.put("startexposure", "Duration=1&Light=true")["ErrorNumber"], NOT_CONNECTED);
    EXPECT_EQ(client_.put("pulseguide", "Direction=0&Duration=10")["ErrorNumber"], NOT_CONNECTED);
    // The NOT_CONNECTED checks have to stay above this call, and the table below needs the
    // connection, otherwise its rows would report NOT_CONNECTED instead of their own errors.
    connect();

    // The rows for lastexposureduration, lastexposurestarttime and imagearray rely on no exposure
    // having been taken yet in this test. The startexposure rows are all refused, so they do not
    // spoil that; a row that exposes successfully would.
    const struct {
        const char *method;
        const char *member;
        const char *parameters;
        int errorNumber;
    } deviceErrors[] = {
        {"PUT", "binx", "BinX=3", INVALID_VALUE},
        {"PUT", "binx", "BinX=0", INVALID_VALUE},
        {"PUT", "startx", "StartX=-1", INVALID_VALUE},
        {"PUT", "numy", "NumY=0", INVALID_VALUE},
        {"PUT", "gain", "Gain=101", INVALID_VALUE},
        {"PUT", "startexposure", "Duration=-1&Light=true", INVALID_VALUE},
        {"PUT", "startexposure", "Duration=61&Light=true", INVALID_VALUE},
        {"PUT", "pulseguide", "Direction=4&Duration=10", INVALID_VALUE},
        {"PUT", "pulseguide", "Direction=0&Duration=-5", INVALID_VALUE},
        {"PUT", "readoutmode", "ReadoutMode=1", INVALID_VALUE},
        {"GET", "lastexposureduration", "", VALUE_NOT_SET},
        {"GET", "lastexposurestarttime", "", VALUE_NOT_SET},
        {"GET", "imagearray", "", INVALID_OPERATION},
        {"PUT", "stopexposure", "", NOT_IMPLEMENTED},
        {"GET", "ccdtemperature", "", NOT_IMPLEMENTED},
        {"GET", "cooleron", "", NOT_IMPLEMENTED},
        {"PUT", "cooleron", "CoolerOn=true", NOT_IMPLEMENTED},
        {"GET", "setccdtemperature", "", NOT_IMPLEMENTED},
        {"GET", "fastreadout", "", NOT_IMPLEMENTED},
        {"GET", "offset", "", NOT_IMPLEMENTED},
        {"GET", "offsets", "", NOT_IMPLEMENTED},
        {"GET", "gains", "", NOT_IMPLEMENTED},
        {"GET", "subexposureduration", "", NOT_IMPLEMENTED},
        // As alpyca spells it, and with no parameter at all: the member is absent whatever is sent.
        {"PUT", "subexposureduration", "SubexposureDuration=1", NOT_IMPLEMENTED},
        {"PUT", "subexposureduration", "", NOT_IMPLEMENTED},
        {"PUT", "setccdtemperature", "SetCCDTemperature=cold", NOT_IMPLEMENTED},
        {"PUT", "action", "Action=x&Parameters=", NOT_IMPLEMENTED},
        {"PUT", "commandblind", "Command=x&Raw=true", NOT_IMPLEMENTED},
    };
    // The parameters column is sent as the query of a GET or as the form body of a PUT.
    for (const auto &e : deviceErrors) {
        const json answer =
            std::string(e.method) == "GET" ? client_.get(e.member, e.parameters) : client_.put(e.member, e.parameters);
        EXPECT_EQ(answer["ErrorNumber"], e.errorNumber) << e.method << " " << e.member << " " << e.parameters;
        EXPECT_FALSE(answer["ErrorMessage"].get<std::string>().empty()) << e.member;
        // A failed answer must omit the Value key altogether, not carry a null or a default.
        EXPECT_FALSE(answer.contains("Value")) << e.member;
    }
    // A subframe that does not fit is refused when the exposure starts.
    client_.put("binx", "BinX=2");
    // Setting the bin does not shrink the subframe: NumX and NumY still hold their initial values,
    // which are too large at bin 2.
    EXPECT_EQ(client_.put("startexposure", "Duration=0.01&Light=true")["ErrorNumber"], INVALID_VALUE);
    client_.put("numx", "NumX=1024");
    client_.put("numy", "NumY=768");
    client_.put("startx", "StartX=1");
    // Start 1 plus 1024 columns reaches 1025, one too many at bin 2. The same size from start 0
    // fits, as the exposure accepted below shows. The puts themselves succeed because the fit is
    // judged only at startexposure.
    EXPECT_EQ(client_.put("startexposure", "Duration=0.01&Light=true")["ErrorNumber"], INVALID_VALUE);
    client_.put("startx", "StartX=0");
    // An exposure already running.
    ASSERT_EQ(client_.put("startexposure", "Duration=30&Light=true")["ErrorNumber"], 0);
    // Camera time runs twenty times faster than real time, so the 30 s exposure lasts about 1.5 s.
    // This request and the next must arrive within that time to find it still running.
    EXPECT_EQ(client_.put("startexposure", "Duration=1&Light=true")["ErrorNumber"], INVALID_OPERATION);
    EXPECT_EQ(client_.get("imagearray")["ErrorNumber"], INVALID_OPERATION);
    // Ends the long exposure so that the camera is idle again for the camerastate check at the
    // end.
    client_.put("abortexposure");

    // These rows cover unknown devices, members and API versions, wrong letter case in paths,
    // wrong methods, and missing or unreadable parameters. All get a plain 400, not an ErrorNumber
    // in JSON.
    const struct {
        const char *method;
        const char *path;
        const char *body;
    } badRequests[] = {
        {"GET", "/api/v1/camera/1/name", ""},
        {"GET", "/api/v1/camera/-1/name", ""},
        {"GET", "/api/v1/camera/x/name", ""},
        {"GET", "/api/v1/camera/99999999999999999999/name", ""},
        {"GET", "/api/v1/telescope/0/name", ""},
        {"GET", "/api/v1/camera/0/nosuchmember", ""},
        {"GET", "/api/v1/Camera/0/name", ""},
        {"GET", "/api/v1/camera/0/Name", ""},
        {"GET", "/api/v1/camera/0/name/extra", ""},
        {"GET", "/api/v2/camera/0/name", ""},
        {"GET", "/management/v1/nosuch", ""},
        {"GET", "/nosuch", ""},
        {"GET", "/api/v1/camera/0/startexposure", ""},
        {"PUT", "/api/v1/camera/0/camerastate", ""},
        {"POST", "/api/v1/camera/0/binx", "BinX=1"},
        {"DELETE", "/api/v1/camera/0/binx", ""},
        {"PUT", "/api/v1/camera/0/binx", ""},
        {"PUT", "/api/v1/camera/0/binx", "BinX=two"},
        {"PUT", "/api/v1/camera/0/binx", "BinX=1.5"},
        {"PUT", "/api/v1/camera/0/startexposure", "Duration=1"},
        {"PUT", "/api/v1/camera/0/startexposure", "Duration=abc&Light=true"},
        {"PUT", "/api/v1/camera/0/startexposure", "Duration=1&Light=maybe"},
        {"PUT", "/api/v1/camera/0/connected", "Connected=%zz"},
        {"PUT", "/api/v1/camera/0/binx", "BinX=2&ClientTransactionID=-1"},
        {"GET", "/api/v1/camera/0/name?ClientID=abc", ""},
    };
    for (const auto &b : badRequests) {
        const auto result = client_.raw(b.method, b.path, b.body);
        ASSERT_TRUE(result) << b.method << " " << b.path;
        EXPECT_EQ(result->status, 400) << b.method << " " << b.path << " " << b.body;
        EXPECT_FALSE(result->body.empty()) << b.path;
        // rfind with position 0 matches only at the start, so this is a prefix test that still
        // allows a charset after the type.
        EXPECT_EQ(result->get_header_value("Content-Type").rfind("text/plain", 0), 0u) << b.path;
    }
    // None of the refused requests changed anything.
    EXPECT_EQ(client_.get("binx")["Value"], 2);
    // Would not be 0 if one of the refused startexposure requests had begun an exposure.
    EXPECT_EQ(client_.get("camerastate")["Value"], 0);
}

TEST_F(ServerProtocol, FormNamesExactQueryNamesInAnyCase) {
    connect();
    // The misspelt forms all ask for bin 1 while the bin is 2, so accepting one would show in the
    // read that follows. The last row sends the same value under the exact name, which proves that
    // the name was the reason for the refusals.
    const struct {
        const char *form;
        int status;
        int bin; // after the request
    } cases[] = {{"BinX=2", 200, 2}, {"binx=1", 400, 2}, {"BINX=1", 400, 2}, {"bINX=1", 400, 2}, {"BinX=1", 200, 1}};
    for (const auto &c : cases) {
        // raw() is used because most rows expect a 400, on which put() would fail the test.
        const auto result = client_.raw("PUT", "/api/v1/camera/0/binx", c.form);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, c.status) << c.form;
        if (c.status == 200) {
            EXPECT_EQ(json::parse(result->body)["ErrorNumber"], 0) << c.form;
        }
        EXPECT_EQ(client_.get("biny")["Value"], c.bin) << c.form;
    }
    const json answer =
        json::parse(client_.raw("GET", "/api/v1/camera/0/binx?clienttransactionid=77&CLIENTID=2")->body);
    EXPECT_EQ(answer["ClientTransactionID"], 77);
    // A form's misspelt ClientTransactionID is not one: the answer carries 0.
    const json form = json::parse(client_.raw("PUT", "/api/v1/camera/0/binx", "BinX=1&clienttransactionid=78")->body);
    EXPECT_EQ(form["ClientTransactionID"], 0);
}

TEST_F(ServerProtocol, TransactionIdsEchoedAndServerIdsRise) {
    // Sent with raw() because get() adds a ClientTransactionID of its own; here the number must be
    // absent, and the answer then carries 0.
    const json absent = json::parse(client_.raw("GET", "/api/v1/camera/0/name")->body);
    EXPECT_EQ(absent["ClientTransactionID"], 0);
    // 4294967295 is 2^32 - 1, the largest unsigned 32-bit number. It must come back unchanged,
    // neither negative nor clamped.
    const json big = json::parse(client_.raw("GET", "/api/v1/camera/0/name?ClientTransactionID=4294967295")->body);
    EXPECT_EQ(big["ClientTransactionID"], 4294967295u);
    const json put =
        json::parse(client_.raw("PUT", "/api/v1/camera/0/connected", "Connected=false&ClientTransactionID=12")->body);
    EXPECT_EQ(put["ClientTransactionID"], 12);
    // From one server, numbers rise over every answer, device and management alike.
    std::vector<std::uint32_t> ids = {absent["ServerTransactionID"], big["ServerTransactionID"],
                                      put["ServerTransactionID"]};
    ids.push_back(json::parse(client_.raw("GET", "/management/apiversions")->body)["ServerTransactionID"]);
    ids.push_back(client_.get("connected")["ServerTransactionID"]);
    // Together with the strict rise checked below, a first number of at least 1 means that none of
    // the collected numbers is 0.
    EXPECT_GE(ids.front(), 1u);
    // ids is in the order the requests were sent, so keep that order when adding one.
    for (std::size_t i = 1; i < ids.size(); ++i)
        EXPECT_GT(ids[i], ids[i - 1]);
}

// Sends raw bytes on a fresh connection and returns what came back before the server closed or a second passed.
std::string rawExchange(int port, const std::string &bytes) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0) {
        // The server may answer and close before it has taken all the bytes. MSG_NOSIGNAL then
        // makes send() return an error instead of raising SIGPIPE, which would end the test
        // program. The result is ignored because the answer is what gets checked.
        [[maybe_unused]] const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // At most 50 rounds of up to 100 ms each, so a silent server holds the test for about five
        // seconds.
        for (int i = 0; i < 50; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            // 0 means the server closed the connection, a negative value an error such as a reset.
            // Either way, whatever arrived before is returned.
            if (n <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(n));
            // A blank line ends the headers, which is enough for the status line the callers
            // check. Waiting for the close instead could use up all the rounds on a connection
            // that is kept alive.
            if (answer.find("\r\n\r\n") != std::string::npos) break;
        }
    }
    close(fd);
    return answer;
}

TEST_F(ServerProtocol, MalformedAndOversizedRequestsAreRefusedAndServingGoesOn) {
    connect();
    // Sets 2 because the refused binx forms below that carry a value ask for 1; a request that was
    // applied despite its refusal would show in the last reads.
    client_.put("binx", "BinX=2");
    // An empty status means that the connection must close without any answer.
    const struct {
        std::string bytes;
        const char *status;
    } cases[] = {
        {"GARBAGE\r\n\r\n", ""}, // no request line at all: the connection is closed unanswered
        {"GET /api/v1/camera/0/name\r\n\r\n", "400"},
        {"PUT /api/v1/camera/0/binx HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 100000000\r\n\r\nBinX=1",
         "413"},
        {"GET /" + std::string(40000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", "414"},
        {"PUT /api/v1/camera/0/binx HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Encoding: gzip\r\nContent-Length: 4\r\n\r\nxxxx",
         "415"},
    };
    for (const auto &c : cases) {
        const std::string answer = rawExchange(server_.port(), c.bytes);
        // "HTTP/1.1 " is 9 characters and the status 3, hence the 12. On an empty answer substr(0,
        // 12) is also empty, which matches the rows without a status.
        EXPECT_EQ(answer.substr(0, 12), *c.status ? std::string("HTTP/1.1 ") + c.status : std::string())
            << c.bytes.substr(0, 60) << answer.substr(0, 200);
    }
    // A PUT without a body and without Content-Length (curl -X PUT) is a PUT with no parameters.
    const std::string bodyless = rawExchange(server_.port(), "PUT /api/v1/camera/0/abortexposure HTTP/1.1\r\n"
                                                             "Host: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(bodyless.substr(0, 12), "HTTP/1.1 200") << bodyless;
    // A form body over the form limit is refused whole, not half read.
    const std::string bigForm = "BinX=1&Pad=" + std::string(100000, 'x');
    // The body is 11 + 100000 = 100011 bytes and is really sent, unlike the earlier case that only
    // declares a large Content-Length. BinX=1 comes first, so a server that parsed just the
    // beginning would change the bin.
    const auto big = client_.raw("PUT", "/api/v1/camera/0/binx", bigForm);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    // A new client on a new connection shows that the server still accepts requests. It finds the
    // bin and the connected state left by client_, because both belong to the server's camera and
    // not to one client.
    AlpacaClient fresh(server_.port());
    EXPECT_EQ(fresh.get("binx")["Value"], 2);
    EXPECT_EQ(fresh.get("connected")["Value"], true);
}

} // namespace
} // namespace korvelux::alpaca::test
