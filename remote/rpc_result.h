#pragma once
// The outcome of one call to the daemon: its value, or the error that names the cause.

#include "remote/rpc_error.h"

#include <utility>
#include <variant>

namespace remote {

template <class T>
class [[nodiscard]] RpcResult {
public:
    RpcResult(T value) : v_(std::move(value)) {}
    RpcResult(RpcError error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    // Only when !ok().
    const RpcError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, RpcError> v_;
};

// A call that gives back nothing but success.
struct Done {};
using RpcStatus = RpcResult<Done>;

}  // namespace remote
