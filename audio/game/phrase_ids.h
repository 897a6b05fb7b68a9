// The commentary's phrase ids by name: what the triggers say, note and compare with the last phrase
// said. speech_codes.h lists each with the speech event and argument words it is sent with, so the
// spoken-bank generator checks that the banks realise every one.
#pragma once

#include <cstdint>

namespace Phrase {

enum : int32_t {
  // Kicks, passes and runs.
  kBallWon = 25,
  kCrossCleared = 840,
  kInterceptedForward = 842,
  kInterceptedInOwnThird = 843,
  kInterceptedAimed = 844,
  kInterceptedAttacking = 850,
  kInterceptedDeep = 851,
  kCrossWonBack = 852,
  kInterceptedMidfield = 853,
  kMidfieldInterceptionAlt = 849,
  kClearanceLong = 836,
  kClearanceFromBox = 837,
  kClearanceFromGoalLine = 838,
  kThrowInCleared = 839,
  kKeeperClearsLong = 1281,
  kGoalKickWonBack = 1283,
  kKeeperPassShort = 1292,
  kGoalKickWonBackHigh = 1293,
  kKeeperPassLong = 1294,
  kPassSplitsDefence = 1386,
  kPassAfterHeldShot = 1387,
  kLongBallForward = 1388,
  kFoulAfterControl = 1389,
  kLongBallSameWayAgain = 1390,
  kLongBallOnwards = 1391,
  kLongBallOther = 1392,
  kLongBallFromAttack = 1393,
  kLongBallFromBox = 1394,
  kLongBallBackAgain = 1395,
  kStrikeFromDistance = 1397,
  kStrikeVolley = 1399,
  kCornerCleared = 1417,
  kThrowInWonBack = 1450,
  kThrowInShort = 1451,
  kThrowInDeep = 1453,
  kThrowInLong = 1455,
  kKeeperTakesBackPass = 1463,
  kPassLongFromDefence = 1466,
  kPassForward = 1468,
  kPassThroughBall = 1470,
  kPassUnderPressure = 1471,
  kPassMove = 1472,
  kPassFreeRun = 1473,
  kPassForwardRun = 1475,
  kPassInterceptedLong = 1477,
  kPassSquare = 1480,
  kBoxDefended = 1526,
  kBoxAttacked = 1527,

  // Restarts, penalties and the shoot-out.
  kRestartSubstitution = 748,
  kThrowInRestart = 1441,
  kPenaltyTaken = 901,
  kPenaltyTakenAgain = 902,
  kShootoutScore10 = 1716,
  kShootoutScore11 = 1717,
  kShootoutScore20 = 1718,
  kShootoutScore21 = 1719,
  kShootoutScore22 = 1720,
  kShootoutScore31 = 1721,
  kShootoutScore32 = 1722,
  kShootoutScore33 = 1723,
  kShootoutScore43 = 1724,
  kShootoutScore44 = 1725,
  kShootoutScore55 = 1726,
  kShootoutSuddenDeath = 1711,
  kShootoutCanWin = 1712,
  kShootoutMustScore = 1713,
  kShootoutFirstKick = 1714,
  kShootoutTeamYetToScore = 1727,

  // Goals.
  kGoalKeeperScores = 1195,
  kGoalKeeperFirst = 1199,
  kGoalKeeperBig = 1205,
  kGoalKeeperConsolation = 1206,
  kGoalKeeperOther = 1198,
  kOwnGoalNoted = 1204,
  kOwnGoalLine = 1344,
  kGoalPlain = 1559,
  kGoalRun = 1560,
  kGoalFreeKick = 1562,
  kGoalSolo = 1563,
  kGoalBuildUp = 1564,
  kGoalLongBall = 1565,
  kGoalFromDistance = 1566,
  kGoalDeflected = 1567,
  kGoalRebound = 1568,
  kGoalTapIn = 1570,
  kOwnGoalDeflected = 1574,
  kGoalPenalty = 1576,
  kOwnGoal = 1577,
  kLateOwnGoal = 202,
  kScoreTableA = 1652,  // 1652 .. 1671 by the score
  kScoreTableB = 1672,  // 1672 .. 1681 by the score
  kFirstGoalMinute = 1682,  // 1682 .. 1703 by the minute of the goal

  // Misses.
  kMissCountPlayer = 809,  // his misses counted (with a count line)
  kMissCountTeam = 810,    // his team's misses counted
  kMissCountAgain = 811,
};

}  // namespace Phrase
