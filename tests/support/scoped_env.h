// SPDX-License-Identifier: MIT
// Sets or unsets an environment variable for one test and puts back what was there.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value) : ScopedEnv(std::move(name))
    {
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    // Unsets it.
    explicit ScopedEnv(std::string name) : name_(std::move(name))
    {
        if (const char* old = std::getenv(name_.c_str()))
            old_ = old;
        ::unsetenv(name_.c_str());
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};
