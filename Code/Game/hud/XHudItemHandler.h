#pragma once
// XHudItemHandler: the item handler of a HUD script element's scene item. The element
// drives its item itself; the handler has no behaviour of its own: set-up, update and
// post-update succeed, events answer 0, queries 5 (not handled), and it reports the
// engine handler's class record.
#include "Kordwell/world/KWItemHandler.h"

class XHudItemHandler : public KWItemHandler {
public:
    ~XHudItemHandler() override = default;
    const KWClassRecord* GetClass() const override { return &KWItemHandler::s_Class; }
};
