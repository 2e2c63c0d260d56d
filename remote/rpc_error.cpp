/*
 * Maps each RpcErrorKind to one fixed GBK line, converted from UTF-8 text. BadRequest, Rejected
 * and UnknownTask append the error's detail. Malformed may append an HTTP status and a detail.
 */
#include "remote/rpc_error.h"

#include "ground/text.h"

#include <string>

namespace remote {

Text rpc_error_text(const RpcError& error) {
    switch (error.kind) {
    case RpcErrorKind::BadAddress:
        return utf8_to_ansi("aria2 服务的地址无效，请在设置中填写，例如 http://192.168.1.2:6800/jsonrpc");
    case RpcErrorKind::BadRequest:
        return utf8_to_ansi("无法交给 aria2 服务下载：") + error.detail;
    case RpcErrorKind::Unreachable:
        return utf8_to_ansi("无法连接 aria2 服务（连接被拒绝或超时），请确认它已启动、地址和端口正确");
    case RpcErrorKind::Unauthorized:
        return utf8_to_ansi("aria2 服务拒绝了密钥（Unauthorized），请检查设置中的密钥");
    case RpcErrorKind::Rejected:
        return utf8_to_ansi("aria2 服务拒绝了请求：") + error.detail;
    case RpcErrorKind::UnknownTask:
        return utf8_to_ansi("aria2 服务上已没有这个下载任务：") + error.detail;
    case RpcErrorKind::Malformed:
        return utf8_to_ansi("aria2 服务的回答无法识别，这个地址可能不是 aria2 的 RPC 接口") +
               (error.code > 0 ? utf8_to_ansi("（HTTP 状态 ") + std::to_string(error.code) + utf8_to_ansi("）")
                               : Text()) +
               (error.detail.empty() ? Text() : utf8_to_ansi("：") + error.detail);
    }
    // Reached only by a value outside the listed kinds; such a value gives empty text.
    return {};
}

}  // namespace remote
