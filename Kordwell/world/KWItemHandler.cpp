/*
 * Gives the abstract handler base its class record, without a create function, and its
 * null-tolerant root lookup.
 */
#include "Kordwell/world/KWItemHandler.h"

#include "Kordwell/world/KWItem.h"

const KWClassRecord KWItemHandler::s_Class = {nullptr, "KWItemHandler", sizeof(KWItemHandler), nullptr, nullptr};

KWItemHandler::~KWItemHandler() = default;

KWPlacementItem* KWItemHandler::GetRootItem() const { return m_pOwner ? m_pOwner->GetRootItem() : nullptr; }
