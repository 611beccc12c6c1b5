/*
 * Lists the kinds of message an effect can send and the replies it can get, plus a mapping from
 * kind to string.
 */
#ifndef _ofxsMessage_h_
#define _ofxsMessage_h_

#include "ofxsCore.h"

namespace OFX {
namespace Message {

enum MessageTypeEnum {
  eMessageFatal,
  eMessageError,
  eMessageMessage,
  eMessageWarning,
  eMessageLog,
  eMessageQuestion,
};

enum MessageReplyEnum {
  eMessageReplyOK,
  eMessageReplyYes,
  eMessageReplyNo,
  eMessageReplyFailed,
};

const char* mapMessageTypeEnumToString(MessageTypeEnum type);

}  // namespace Message
}  // namespace OFX

#endif
