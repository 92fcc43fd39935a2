// conformance_test.cpp: the checks the ASCOM conformance checker makes of a camera and of the Alpaca protocol, as
// our own tables: every member with the parameter variants a client may send, the URL forms it must refuse, and
// the subframe rules of an exposure.
#include "server_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace korvelux::alpaca::test {
namespace {

using nlohmann::json;

// This number comes inside an answer of status 200: the request could be read but its value is
// refused. A request that cannot be read gets 400 instead.
constexpr int INVALID_VALUE = 0x401;
// Differs from TRANSACTION_ID, so an answer that echoes the wrong one of the two fails its check.
constexpr unsigned CLIENT_ID = 123456;
constexpr unsigned TRANSACTION_ID = 67890;

using Form = std::vector<std::pair<std::string, std::string>>;

// One request and what must come back: the HTTP status, and for 200 the ClientTransactionID echoed (-1: not
// checked) and the error numbers allowed (empty: any, as for a member the camera lacks).
struct Check {
    std::string what;
    std::string method;
    std::string member;
    Form parameters;
    // When this is not 200, run() looks at the status alone and ignores echoed and errors.
    int status;
    // 0 is a value that gets checked, so "not checked" has to be a negative number.
    long long echoed = -1;
    // The defaults of the last two members let a row for a refused request stop after its status,
    // as in {what, method, member, form, 400}.
    std::vector<int> errors = {};
};

// The two identifiers every request carries, each name and value replaceable. Arguments go by
// position, so a caller that changes only the transaction's name must spell out the client's pair
// again.
Form ids(const std::string &clientIdName = "ClientID", const std::string &clientId = std::to_string(CLIENT_ID),
         const std::string &transactionName = "ClientTransactionID",
         const std::string &transaction = std::to_string(TRANSACTION_ID)) {
    return {{clientIdName, clientId}, {transactionName, transaction}};
}

// Works on its own copy of form, so the caller's list stays as it was. The order is kept and equal
// names are not merged.
Form plus(Form form, const Form &more) {
    form.insert(form.end(), more.begin(), more.end());
    return form;
}

// Turns "BinX" into "bINx": still the same letters, but never the exact spelling for a name that
// has a letter in it. The cast matters because isupper is undefined for a negative char.
std::string invertCase(std::string name) {
    for (char &c : name)
        c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                        : static_cast<char>(std::toupper(c));
    return name;
}

// Joins the pairs as name=value with '&' between them, for a query or a form alike. Only spaces in
// values are escaped: a ClientID of five spaces becomes "ClientID=+++++". A value holding '&',
// '=', '+' or '%' would go out as it is and be read as something else, so the tables must not use
// one without extending this.
std::string encode(const Form &form) {
    std::string text;
    for (const auto &[name, value] : form) {
        if (!text.empty()) text += '&';
        text += name + '=';
        for (const char c : value)
            text += c == ' ' ? std::string("+") : std::string(1, c);
    }
    return text;
}

// The ClientID and ClientTransactionID values every member must refuse with 400.
void badIdValues(std::vector<Check> &checks, const std::string &method, const std::string &member,
                 const Form &parameters) {
    // Each row spoils one identifier and leaves the other valid, so a 400 can be put down to the
    // one named in the row.
    const struct {
        const char *what;
        Form form;
    } bad[] = {
        {"ClientID empty", ids("ClientID", "")},
        {"ClientID white space", ids("ClientID", "     ")},
        {"ClientID negative", ids("ClientID", "-12345")},
        {"ClientID not a number", ids("ClientID", "NASDAQ")},
        {"ClientTransactionID empty", ids("ClientID", std::to_string(CLIENT_ID), "ClientTransactionID", "")},
        {"ClientTransactionID white space", ids("ClientID", std::to_string(CLIENT_ID), "ClientTransactionID", "  ")},
        {"ClientTransactionID negative", ids("ClientID", std::to_string(CLIENT_ID), "ClientTransactionID", "-67890")},
        {"ClientTransactionID a word", ids("ClientID", std::to_string(CLIENT_ID), "ClientTransactionID", "qweqwe")},
    };
    // The member's own parameters are passed on in valid form. Without them a PUT could be refused
    // for a missing parameter and the check would pass for the wrong reason.
    for (const auto &b : bad)
        checks.push_back({b.what, method, member, plus(b.form, parameters), 400});
}

// A reading: in the query, names in any letter case.
void getter(std::vector<Check> &checks, const std::string &member) {
    // The list of errors is left empty in these rows, so a reading that answers 200 with any error
    // number passes. That lets one list hold members the camera has and members it lacks.
    checks.push_back({"good names", "GET", member, ids(), 200, TRANSACTION_ID});
    checks.push_back(
        {"an extra parameter", "GET", member, plus(ids(), {{"ExtraParameter", "ExtraValue"}}), 200, TRANSACTION_ID});
    // Unlike in setter(), the changed case must still be recognised here.
    checks.push_back({"clientid in lower case", "GET", member, ids("clientid"), 200, TRANSACTION_ID});
    checks.push_back({"clienttransactionid in lower case", "GET", member,
                      ids("ClientID", std::to_string(CLIENT_ID), "clienttransactionid"), 200, TRANSACTION_ID});
    badIdValues(checks, "GET", member, {});
}

// A setter or method: in a form, names exactly as the API spells them. A misspelt ClientID or
// ClientTransactionID is only an unknown parameter (the transaction then echoes 0); a misspelt member
// parameter is a missing one (400). A member the camera lacks answers NotImplemented whatever the parameters.
void setter(std::vector<Check> &checks, const std::string &member, const Form &parameters,
            const std::vector<bool> &badValueRefused, const std::vector<int> &errors) {
    // Only the exact list {0x400} counts as a lacking member. A list such as {0, 0x40B} still gets
    // the checks that expect 400.
    const bool absent = errors == std::vector<int>{0x400};
    checks.push_back({"good names", "PUT", member, plus(ids(), parameters), 200, TRANSACTION_ID, errors});
    checks.push_back({"an extra parameter", "PUT", member,
                      plus(plus(ids(), {{"ExtraParameter", "ExtraValue"}}), parameters), 200, TRANSACTION_ID, errors});
    // Spoils one parameter at a time and keeps the others valid: pulseguide is sent with a bad
    // Direction and a good Duration, then the other way round. A member without parameters skips
    // the loop.
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        Form badValue = parameters;
        badValue[i].second = "asduio6fghZZ";
        Form badCase = parameters;
        badCase[i].first = invertCase(badCase[i].first);
        // For a lacking member, bad value, wrong name and missing parameter must all give 200 with
        // NotImplemented, so the continue below keeps the 400 checks away from it.
        if (absent) {
            checks.push_back({"bad value of " + parameters[i].first, "PUT", member, plus(ids(), badValue), 200,
                              TRANSACTION_ID, errors});
            checks.push_back(
                {"name " + badCase[i].first, "PUT", member, plus(ids(), badCase), 200, TRANSACTION_ID, errors});
            // ids() alone drops all of the member's parameters, not just this one. The lacking
            // members listed in this file have at most one, so it comes to the same.
            checks.push_back({"without " + parameters[i].first, "PUT", member, ids(), 200, TRANSACTION_ID, errors});
            continue;
        }
        // Indexed in step with parameters, so a caller must give one flag for each of them.
        if (badValueRefused[i])
            checks.push_back({"bad value of " + parameters[i].first, "PUT", member, plus(ids(), badValue), 400});
        checks.push_back({"name " + badCase[i].first, "PUT", member, plus(ids(), badCase), 400});
    }
    checks.push_back(
        {"clientid in lower case", "PUT", member, plus(ids("clientid"), parameters), 200, TRANSACTION_ID, errors});
    // Here 0 is the expected echo, and run() does compare it, since it skips negative values only.
    checks.push_back({"clienttransactionid in lower case", "PUT", member,
                      plus(ids("ClientID", std::to_string(CLIENT_ID), "clienttransactionid"), parameters), 200, 0,
                      errors});
    badIdValues(checks, "PUT", member, parameters);
}

// GoogleTest builds a new fixture for each test, so every test begins with its own server_ and
// nothing set by another test, such as the connection, carries over.
class Conformance : public ::testing::Test {
  protected:
    // Must stay declared before client_, whose initializer asks it for the port. Members are built
    // in order of declaration and destroyed in reverse.
    ServerProcess server_;
    AlpacaClient client_{server_.port()};

    // Sends the checks in the order given, against one server, so an earlier row can set the state
    // a later one relies on. A GET carries its parameters in the query, other methods in the body.
    // A wrong answer is recorded and the run goes on; no answer at all ends run(), but not the
    // test that called it.
    void run(const std::vector<Check> &checks) {
        for (const Check &c : checks) {
            const std::string path = "/api/v1/camera/0/" + c.member;
            const auto result = c.method == "GET" ? client_.raw("GET", path + "?" + encode(c.parameters))
                                                  : client_.raw(c.method, path, encode(c.parameters));
            const std::string where = c.method + " " + c.member + " (" + c.what + "): " + encode(c.parameters);
            ASSERT_TRUE(result) << where;
            EXPECT_EQ(result->status, c.status) << where << "\n" << result->body;
            // The body is parsed only when 200 was both expected and received. A refusal need not
            // carry JSON, and a mismatch has already been recorded above.
            if (result->status != 200 || c.status != 200) continue;
            const json answer = json::parse(result->body);
            if (c.echoed >= 0) {
                EXPECT_EQ(answer["ClientTransactionID"], c.echoed) << where;
            }
            EXPECT_GT(answer["ServerTransactionID"].get<long long>(), 0) << where;
            const int error = answer["ErrorNumber"];
            // An empty list accepts any number, otherwise one match is enough: {0, 0x40B} takes
            // either.
            if (!c.errors.empty()) {
                EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end())
                    << where << ": ErrorNumber " << error << " " << answer["ErrorMessage"];
            }
            // Checks both directions: an error must come with a message, and a success must come
            // without one.
            EXPECT_EQ(error == 0, answer["ErrorMessage"].get<std::string>().empty()) << where;
        }
    }
};

// The rows depend on their order: connect, disconnect, then connect again with the parameters
// shuffled. The refused forms come last, while the camera is connected.
TEST_F(Conformance, ConnectingWithTheFormsAClientMaySend) {
    run({
        {"good", "PUT", "connected", plus(ids(), {{"Connected", "True"}}), 200, TRANSACTION_ID, {0}},
        {"off again", "PUT", "connected", plus(ids(), {{"Connected", "False"}}), 200, TRANSACTION_ID, {0}},
        {"parameters in another order",
         "PUT",
         "connected",
         {{"ClientTransactionID", "5"}, {"Connected", "True"}, {"ClientID", "1"}},
         200,
         5,
         {0}},
        {"empty value", "PUT", "connected", plus(ids(), {{"Connected", ""}}), 400},
        {"a number", "PUT", "connected", plus(ids(), {{"Connected", "123456"}}), 400},
        {"a word", "PUT", "connected", plus(ids(), {{"Connected", "asdqwe"}}), 400},
        {"name in other case", "PUT", "connected", plus(ids(), {{"cONNECTED", "True"}}), 400},
    });
    // The third row was the last one accepted, so a false here would mean that one of the four
    // refused forms changed the connection.
    EXPECT_EQ(client_.get("connected")["Value"], true);
}

// Builds all the checks first, readings before setters, and then runs them on one connected
// camera. Exposures are kept in a list of their own because each needs an abort after it.
TEST_F(Conformance, EveryMemberWithEveryParameterVariant) {
    ASSERT_EQ(client_.put("connected", "Connected=true")["ErrorNumber"], 0);
    std::vector<Check> checks;
    for (const char *member : {"connected",
                               "description",
                               "driverinfo",
                               "driverversion",
                               "interfaceversion",
                               "name",
                               "supportedactions",
                               "bayeroffsetx",
                               "bayeroffsety",
                               "binx",
                               "biny",
                               "camerastate",
                               "cameraxsize",
                               "cameraysize",
                               "canabortexposure",
                               "canasymmetricbin",
                               "canfastreadout",
                               "cangetcoolerpower",
                               "canpulseguide",
                               "cansetccdtemperature",
                               "canstopexposure",
                               "ccdtemperature",
                               "cooleron",
                               "coolerpower",
                               "electronsperadu",
                               "exposuremax",
                               "exposuremin",
                               "exposureresolution",
                               "fastreadout",
                               "fullwellcapacity",
                               "gain",
                               "gainmax",
                               "gainmin",
                               "gains",
                               "hasshutter",
                               "heatsinktemperature",
                               "imageready",
                               "ispulseguiding",
                               "maxadu",
                               "maxbinx",
                               "maxbiny",
                               "numx",
                               "numy",
                               "offset",
                               "offsetmax",
                               "offsetmin",
                               "offsets",
                               "percentcompleted",
                               "pixelsizex",
                               "pixelsizey",
                               "readoutmode",
                               "readoutmodes",
                               "sensorname",
                               "sensortype",
                               "setccdtemperature",
                               "startx",
                               "starty",
                               "subexposureduration",
                               "lastexposureduration",
                               "lastexposurestarttime"})
        getter(checks, member);
    const std::vector<int> ok = {0};
    const std::vector<int> absent = {0x400};
    // The good values of these setters together describe the full frame at binning 1, 2048 by 1536
    // from 0,0. The exposures at the end therefore start from a window that fits the sensor.
    setter(checks, "binx", {{"BinX", "1"}}, {true}, ok);
    setter(checks, "biny", {{"BinY", "1"}}, {true}, ok);
    setter(checks, "gain", {{"Gain", "50"}}, {true}, ok);
    setter(checks, "numx", {{"NumX", "2048"}}, {true}, ok);
    setter(checks, "numy", {{"NumY", "1536"}}, {true}, ok);
    setter(checks, "startx", {{"StartX", "0"}}, {true}, ok);
    setter(checks, "starty", {{"StartY", "0"}}, {true}, ok);
    setter(checks, "readoutmode", {{"ReadoutMode", "0"}}, {true}, ok);
    // The value is well formed, so a lacking member has to answer NotImplemented for itself and
    // not because of its parameter.
    setter(checks, "cooleron", {{"CoolerOn", "False"}}, {true}, absent);
    setter(checks, "fastreadout", {{"FastReadout", "False"}}, {true}, absent);
    setter(checks, "offset", {{"Offset", "1"}}, {true}, absent);
    setter(checks, "setccdtemperature", {{"SetCCDTemperature", "1"}}, {true}, absent);
    setter(checks, "subexposureduration", {{"SubExposureDuration", "1"}}, {true}, absent);
    // No parameters means no flags either; both lists are empty and only the identifiers are
    // varied.
    setter(checks, "abortexposure", {}, {}, ok);
    setter(checks, "pulseguide", {{"Direction", "0"}, {"Duration", "1"}}, {true, true}, ok);
    setter(checks, "stopexposure", {}, {}, absent);
    run(checks);
    // Exposures last; each is aborted so the next may start.
    std::vector<Check> exposures;
    // 0x40B is the protocol's number for an invalid operation. It is allowed beside 0, so these
    // rows check how the request is read, not whether the exposure could start at that moment.
    setter(exposures, "startexposure", {{"Duration", "0.01"}, {"Light", "False"}}, {true, true}, {0, 0x40B});
    // run({c}) makes a list of one, which leaves room for an abort after each request. The abort
    // is sent even after a refused request, and its answer is not checked.
    for (const Check &c : exposures) {
        run({c});
        client_.put("abortexposure");
    }
}

// The camera is never connected here, which is what makes the last check of the test meaningful.
TEST_F(Conformance, AddressesThatAreNotOurs) {
    const struct {
        const char *method;
        const char *path;
        bool mustBe4xx; // otherwise any answer will do, as long as one comes and serving goes on
    } paths[] = {
        {"GET", "/apx/v1/camera/0/description", false},
        {"GET", "/api/1/camera/0/description", false},
        {"GET", "/api/v/camera/0/description", false},
        {"GET", "/api/V1/camera/0/description", false},
        {"GET", "/api/v2/camera/0/description", false},
        {"POST", "/api/v1/camera/0/connected", false},
        {"DELETE", "/api/v1/camera/0/connected", false},
        {"GET", "/api/v1/CAMERA/0/description", true},
        {"GET", "/api/v1/baddevicetype/0/description", true},
        {"GET", "/api/v1/camera/-1/description", true},
        {"GET", "/api/v1/camera/99999/description", true},
        {"GET", "/api/v1/camera/A/description", true},
        {"GET", "/api/v1/camera/0/descrip", true},
    };
    for (const auto &p : paths) {
        // Anything but a GET carries a valid Connected=True, so a server that took POST or DELETE
        // for a PUT would really connect, and the reading at the end would show it.
        const auto result = client_.raw(p.method, p.path, p.method == std::string("GET") ? "" : "Connected=True");
        ASSERT_TRUE(result) << p.path;
        if (p.mustBe4xx) {
            EXPECT_TRUE(result->status >= 400 && result->status < 500) << p.path;
        }
    }
    // This reading also shows that the server still answers after all the odd addresses.
    EXPECT_EQ(client_.get("connected")["Value"], false); // the POST did not connect
}

// A client writes position and size one member at a time, so a window may be out of bounds halfway
// through. The limits are therefore tested at startexposure, and each written value must read back
// unchanged until then.
TEST_F(Conformance, AWindowBeyondTheSensorIsTakenWhenWrittenAndRefusedByStartExposure) {
    ASSERT_EQ(client_.put("connected", "Connected=true")["ErrorNumber"], 0);
    const int width = client_.get("cameraxsize")["Value"];
    const int height = client_.get("cameraysize")["Value"];
    const struct {
        const char *what;
        // Position and size count binned pixels. At binning 2 a 2048-column sensor has 1024 of
        // them, so a start of 2 with 1024 columns ends at 1026, past the edge. At binning 1, 8 +
        // 2044 = 2052 is past 2048. In the last row the sum of start and size does not fit a
        // signed 32-bit integer, so it must be refused without relying on such a sum.
        int bin, startX, startY, numX, numY;
    } outside[] = {
        {"NumX one too many", 1, 0, 0, width + 1, height},
        {"NumY one too many", 1, 0, 0, width, height + 1},
        {"StartX at the edge", 1, width, 0, 1, 1},
        {"StartY at the edge", 1, 0, height, 1, 1},
        {"StartX plus NumX past the edge", 1, 8, 0, width - 4, 16},
        {"full size at binning 2", 2, 0, 0, width, height},
        {"half size at binning 2, shifted", 2, 2, 0, width / 2, height / 2},
        {"the largest numbers", 1, 2147483647, 2147483647, 2147483647, 2147483647},
    };
    // Each row writes all five members, so nothing is left over from the row before it.
    for (const auto &o : outside) {
        for (const auto &[member, value] : std::vector<std::pair<std::string, int>>{
                 {"BinX", o.bin}, {"StartX", o.startX}, {"StartY", o.startY}, {"NumX", o.numX}, {"NumY", o.numY}}) {
            // The address needs the member in lower case while the form needs its exact spelling:
            // "startx" with "StartX=8".
            std::string lower = member;
            for (char &c : lower)
                c = static_cast<char>(std::tolower(c));
            EXPECT_EQ(client_.put(lower, member + "=" + std::to_string(value))["ErrorNumber"], 0)
                << o.what << " " << member;
            EXPECT_EQ(client_.get(lower)["Value"], value) << o.what << " " << member;
        }
        const json answer = client_.put("startexposure", "Duration=0.01&Light=true");
        EXPECT_EQ(answer["ErrorNumber"], INVALID_VALUE) << o.what;
        EXPECT_FALSE(answer["ErrorMessage"].get<std::string>().empty()) << o.what;
        // State 0 is idle. A refused start must leave the camera there, or the next row would meet
        // an exposure in progress.
        EXPECT_EQ(client_.get("camerastate")["Value"], 0) << o.what;
    }
    // Negative positions and empty sizes are never a window: refused when written.
    for (const char *form : {"StartX=-1", "StartY=-1", "NumX=0", "NumY=-3"}) {
        // Cuts the name out of the form: "StartX=-1" gives "StartX", then "startx" for the
        // address.
        const std::string name = std::string(form).substr(0, std::string(form).find('='));
        std::string lower = name;
        for (char &c : lower)
            c = static_cast<char>(std::tolower(c));
        // -1 is a readable integer, so it is answered with an error number and not with status
        // 400.
        EXPECT_EQ(client_.put(lower, form)["ErrorNumber"], INVALID_VALUE) << form;
    }
    // And a window that fits still exposes.
    client_.put("binx", "BinX=1");
    // The last refused window left 2147483647 in all four members, and the refused writes did not
    // replace it. All four must be set again before an exposure can start.
    for (const char *form : {"StartX=0", "StartY=0", "NumX=64", "NumY=32"}) {
        std::string lower = std::string(form).substr(0, std::string(form).find('='));
        for (char &c : lower)
            c = static_cast<char>(std::tolower(c));
        client_.put(lower, form);
    }
    // Stops the test if the start is refused, since there would then be no image to wait for.
    ASSERT_EQ(client_.put("startexposure", "Duration=0.01&Light=true")["ErrorNumber"], 0);
    EXPECT_TRUE(client_.waitForImage());
}

} // namespace
} // namespace korvelux::alpaca::test
