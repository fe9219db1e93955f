#pragma once
// The monster kinds whose behaviour is their builder's states (and, for a few, the
// states their spawn adds): each answers its own class record and builds its kind's
// rows (XMonsterBuild). The turret kinds are in XItemHandler_Monster_Turret.h.
#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/ai/XMonsterBuild.h"

class AI_Controller;

class XItemHandler_Monster_Dogbot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_2Rockets : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_SpikeBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_SawBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_ShuntBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_ShuntBot_Boss : public XItemHandler_Monster_ShuntBot {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_JailBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    // The attack group the kinds fill (null before the build).
    AI_Controller* m_pAttackGroup = nullptr;
};

class XItemHandler_Monster_JailBotNormal : public XItemHandler_Monster_JailBot {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_JailBotLarge : public XItemHandler_Monster_JailBot {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_ConstructionBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_GuardBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_ShieldBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_SecurityBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EB07_MineBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_ThiefBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_SpinTop : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EQ02_MineBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_Sweeper : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_MalfBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EW07_Dodgem : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EW09_Armoured : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    void OnSpawned(XTrigger_AI_Character* trigger) override;
};

class XItemHandler_Monster_Wheeled : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
};

class XItemHandler_Monster_EB11_MagnaBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EB10_RollerBot : public XItemHandler_Monster_Wheeled {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EW08_Flambe : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EW08_FlambeLarge : public XItemHandler_Monster_EW08_Flambe {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
};

class XItemHandler_Monster_EQ04_Mine : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EF01_Mine : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
    void OnSpawned(XTrigger_AI_Character* trigger) override;
};

class XItemHandler_Monster_EF01_MineLarge : public XItemHandler_Monster_EF01_Mine {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
};

class XItemHandler_Monster_EQ03_Spider : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EB12_EvilBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EW10_Minion : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EB14_Minion : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EB13_KnightBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EB15_Launcher : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EB16_KnuckleBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EW11_FatBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EF03_EvilBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_EM07_PiranhaBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
    static const XMonsterBuild kBuild;
};

class XItemHandler_Monster_TestAnimBot : public XItemHandler_Monster {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
    void BuildBehaviour() override;
};
