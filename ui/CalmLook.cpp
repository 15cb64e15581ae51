#include "ui/CalmLook.h"

CalmLook::CalmLook() = default;
CalmLook::~CalmLook() = default;
