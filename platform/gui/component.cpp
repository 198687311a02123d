/*
 * Keeps two kinds of links between components: an owner's list of the components it frees, and a
 * two-way list of peers that are told when either one is destroyed. Both report a removal through
 * Notification. Destruction first marks the owned tree, then informs the peers, then deletes the
 * owned components and last leaves its own owner, so peers are told while the owned components
 * still exist.
 */
#include "platform/gui/component.h"

#include <algorithm>

namespace platform::gui {

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell everyone who asked; they drop their references to us.
  while (!FFreeNotifies.empty()) {
    TComponent* c = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    // Our entry leaves the peer's list before the peer is called, so its own destructor will not
    // later notify a component that is gone.
    auto& theirs = c->FFreeNotifies;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    c->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    const std::string& n = c->Name();
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return c;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* c) {
  if (!c || c->FOwner == this) return;
  if (c->FOwner) c->FOwner->RemoveComponent(c);
  FComponents.push_back(c);
  c->FOwner = this;
  Notification(c, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* c) {
  auto it = std::find(FComponents.begin(), FComponents.end(), c);
  if (it == FComponents.end()) return;
  Notification(c, TOperation::opRemove);
  // Looked up afresh because Notification may change FComponents and leave the iterator stale.
  FComponents.erase(std::find(FComponents.begin(), FComponents.end(), c));
  c->FOwner = nullptr;
}

void TComponent::FreeNotification(TComponent* c) {
  if (!c || c == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), c) == FFreeNotifies.end()) FFreeNotifies.push_back(c);
  if (std::find(c->FFreeNotifies.begin(), c->FFreeNotifies.end(), this) == c->FFreeNotifies.end())
    c->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* c) {
  if (!c) return;
  FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), c), FFreeNotifies.end());
  c->FFreeNotifies.erase(std::remove(c->FFreeNotifies.begin(), c->FFreeNotifies.end(), this), c->FFreeNotifies.end());
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    FComponents.pop_back();
    // With no owner left, the destructor below does not call RemoveComponent back on this list.
    c->FOwner = nullptr;
    Notification(c, TOperation::opRemove);
    c->BeforeDestruction();
    delete c;
  }
}

void TComponent::Destroying() {
  if (FState & csDestroying) return;
  FState |= csDestroying;
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::EndLoad() {
  // Loaded runs with csLoading still set; the base version clears it, and the next line covers an
  // override that does not.
  if (FState & csLoading) Loaded();
  FState &= static_cast<TComponentState>(~csLoading);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == TOperation::opRemove && component) {
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), component), FFreeNotifies.end());
  }
}

}  // namespace platform::gui
