// The little of COM the shell needs without WRL (which mingw-w64 lacks): an owning pointer and
// one handler class for every WebView2 callback interface (each has a single Invoke method).
#pragma once

#include <webview2_sdk.h>  // written by scripts/webview2.sh beside the SDK's WebView2.h

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace tidewick::win {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(T* p) : p_(p) {}  // takes a reference already held
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComPtr() { reset(); }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held first.
  T** put() {
    reset();
    return &p_;
  }
  static ComPtr borrow(T* p) {
    if (p) p->AddRef();
    return ComPtr(p);
  }
  // Another interface of the same object, empty when it has none.
  template <class U>
  ComPtr<U> as(const IID& iid) const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

template <class I, class... A>
class Handler final : public I {
 public:
  Handler(const IID& iid, std::function<HRESULT(A...)> fn) : iid_(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A... a) override { return fn_(a...); }

 private:
  const IID& iid_;
  std::function<HRESULT(A...)> fn_;
  std::atomic<ULONG> refs_{1};
};

template <class I, class M>
struct HandlerFor;
template <class I, class... A>
struct HandlerFor<I, HRESULT (STDMETHODCALLTYPE I::*)(A...)> {
  using type = Handler<I, A...>;
};

// A handler of interface I (its IID given) calling `fn`; the caller owns the one reference.
template <class I, class F>
ComPtr<I> handler(const IID& iid, F&& fn) {
  using H = typename HandlerFor<I, decltype(&I::Invoke)>::type;
  return ComPtr<I>(new H(iid, std::forward<F>(fn)));
}

// A string the SDK allocated, freed when done.
class CoString {
 public:
  CoString() = default;
  ~CoString() { ::CoTaskMemFree(p_); }
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  LPWSTR* put() {
    ::CoTaskMemFree(p_);
    p_ = nullptr;
    return &p_;
  }
  std::wstring str() const { return p_ ? std::wstring(p_) : std::wstring(); }

 private:
  LPWSTR p_ = nullptr;
};

}  // namespace tidewick::win
