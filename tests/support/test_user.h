// Throwaway local users for the tests that need a second user: made with useradd under
// a name unique to this process, removed with userdel when the object goes (also when
// the test fails), so tests running in parallel never share or leave one. Needs root.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class test_user {
public:
    // tag: a few letters that say the user's part in the test ("sysop", "other").
    explicit test_user(const std::string& tag);
    ~test_user();
    test_user(const test_user&) = delete;
    test_user& operator=(const test_user&) = delete;

    bool made() const { return made_; }
    // Why it could not be made, for the skip line.
    const std::string& why_not() const { return why_not_; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    std::string name_;
    std::string why_not_;
    bool made_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// Makes path (and what a link there is) owned by u, as u would have made it.
void give_to(const std::string& path, const test_user& u);

}  // namespace testsupport
