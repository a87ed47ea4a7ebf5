// The texts of the authentication window: title, status label and the error line of its report.
#pragma once

namespace IRIS_App {
namespace AuthText {

constexpr const char* kTitle = "홍채인식(VEXTOR)";
constexpr const char* kTitleRegister = " - 홍채 등록";   // mode 2
constexpr const char* kTitleIdentity = " - 홍채 비교";   // mode 3
constexpr const char* kTitleLogon = " - 사용자 인증";    // every other mode

constexpr const char* kNoRegistrations = "홍채정보가 없습니다.";
constexpr const char* kLoadError = "등록정보 로드 에러.";
constexpr const char* kNetworkError = "네크워크 오류.";
constexpr const char* kCameraInitFailed = "카메라 초기화 실패.";
constexpr const char* kCameraConnectFailed = "카메라 연결 실패.";
constexpr const char* kUnregistered = "미등록 사용자입니다.";
constexpr const char* kAuthenticated = "인증되었습니다.";
constexpr const char* kRegistrationError = "등록 오류입니다.";
constexpr const char* kRegistered = "등록되었습니다.";

// The report line when the camera opens but capture cannot start (or the camera is lost meanwhile).
constexpr const char* kConnectVextorLine = "오류!!! VEXTOR를 연결하십시오";

}  // namespace AuthText
}  // namespace IRIS_App
