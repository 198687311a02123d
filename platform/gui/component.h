// Components: ownership (the owner frees what it owns) and free
// notification (a component told before another one goes away).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/types.h"

namespace platform::gui {

enum class TOperation : uint8_t { opInsert, opRemove };

using TComponentState = uint8_t;
inline constexpr TComponentState csLoading = 0x01;
inline constexpr TComponentState csReading = 0x02;
inline constexpr TComponentState csWriting = 0x04;
inline constexpr TComponentState csDestroying = 0x08;
inline constexpr TComponentState csDesigning = 0x10;

class TComponent : public TObject {
 public:
  // The owner (may be null) frees this component when it is freed itself.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& name) { FName = name; }
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t tag) { FTag = tag; }
  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t i) const { return FComponents.at(static_cast<size_t>(i)); }
  TComponent* FindComponent(const std::string& name) const;
  TComponentState ComponentState() const { return FState; }
  bool Loading() const { return (FState & csLoading) != 0; }
  bool IsDestroying() const { return (FState & csDestroying) != 0; }

  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);
  // Asks to be told (Notification opRemove) when c is freed; both ways.
  void FreeNotification(TComponent* c);
  void RemoveFreeNotification(TComponent* c);
  // Frees the owned components, newest first.
  void DestroyComponents();
  // Marks csDestroying on this component and the ones it owns.
  void Destroying();
  // Runs while the object is still whole, before an owner deletes it (forms
  // fire OnDestroy here).
  virtual void BeforeDestruction() {}
  // Loading from a form description: BeginLoad sets csLoading, EndLoad clears
  // it and calls Loaded.
  void BeginLoad() { FState |= csLoading; }
  void EndLoad();

 protected:
  virtual void Notification(TComponent* component, TOperation operation);
  virtual void Loaded() { FState &= static_cast<TComponentState>(~csLoading); }
  void SetDesigning(bool on) { FState = on ? (FState | csDesigning) : (FState & ~csDesigning); }

 private:
  TComponent* FOwner = nullptr;
  std::string FName;
  intptr_t FTag = 0;
  TComponentState FState = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};

// Creates a component owned by owner (which frees it).
template <class T, class... Args>
T* Create(TComponent* owner, Args&&... args) {
  return new T(owner, std::forward<Args>(args)...);
}

}  // namespace platform::gui
