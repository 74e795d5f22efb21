#pragma once
// CallRecorder: the part every recording fake shares. Each operation writes "Name(arg, arg)" to a
// list the test reads; a test can make every operation throw from a point on.

#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Quorvel::OrvantaBot::Test {

class CallRecorder {
public:
    /// Every operation raises std::runtime_error(`message`) from now on (empty: none).
    void ThrowFromEveryCall(std::string message) {
        std::lock_guard lock(_mutex);
        _throw = std::move(message);
    }
    std::vector<std::string> Calls() const {
        std::lock_guard lock(_mutex);
        return _calls;
    }
    void Clear() {
        std::lock_guard lock(_mutex);
        _calls.clear();
    }

protected:
    static void Put(std::ostringstream& o, bool v) { o << (v ? "true" : "false"); }
    static void Put(std::ostringstream& o, const std::string& v) { o << v; }
    static void Put(std::ostringstream& o, const char* v) { o << v; }
    static void Put(std::ostringstream& o, const std::optional<std::string>& v) { o << (v ? *v : "<none>"); }
    template <class T>
    static void Put(std::ostringstream& o, const T& v) {
        o << v;
    }
    /// Records the call, then throws if the test asked for it.
    template <class... A>
    void Rec(const char* name, const A&... args) {
        std::ostringstream o;
        o << name << "(";
        bool first = true;
        ((o << (first ? "" : ", "), Put(o, args), first = false), ...);
        o << ")";
        std::string error;
        {
            std::lock_guard lock(_mutex);
            _calls.push_back(o.str());
            error = _throw;
        }
        if (!error.empty()) throw std::runtime_error(error);
    }

    mutable std::mutex _mutex;  // also guards the fakes' own fields
    std::vector<std::string> _calls;
    std::string _throw;
};

}  // namespace Quorvel::OrvantaBot::Test
