#include "platform/CurlClientBase.h"

#include <QCoreApplication>
#include <QMetaObject>

TCurlClientBase::~TCurlClientBase() {
    CurlMulti::Release(std::move(request_));
}

CurlEasy* TCurlClientBase::NewRequest(CurlEasy::Body body) {
    CurlMulti::Release(std::move(request_));
    ++generation_;
    written_ = 0;
    request_ = std::make_shared<CurlEasy>(body);
    request_->Register(this);
    return request_.get();
}

void TCurlClientBase::Launch() {
    if (!request_->Handle()) {
        FailSoon(CURLE_OUT_OF_MEMORY, QString::fromLatin1(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
        return;
    }
    CurlMulti::Start(request_);
}

void TCurlClientBase::Abort() {
    if (!request_) return;
    // Let go first: a write still running finishes inside Release, and its bytes are on
    // disk, so they are counted.
    const std::shared_ptr<CurlEasy> request = std::move(request_);
    CurlMulti::Release(request);
    written_ = request->Written();
    EndSoon({TRequestError::Cancelled, 0, QString()});
}

bool TCurlClientBase::ArmFile(int fd, qint64 position, qint64 limit, bool endAtLimit) {
    return request_ && request_->ArmFile(fd, position, limit, endAtLimit);
}

void TCurlClientBase::DiscardBody() {
    if (request_) request_->DiscardBody();
}

void TCurlClientBase::SetWriteLimit(qint64 limit, bool endAtLimit) {
    if (request_) request_->SetWriteLimit(limit, endAtLimit);
}

void TCurlClientBase::FailSoon(int curlCode, const QString& text) {
    CurlMulti::Release(std::move(request_));
    EndSoon({TRequestError::Failed, curlCode, text});
}

void TCurlClientBase::EndSoon(const TRequestOutcome& outcome) {
    // While the application object goes, the events it still holds are destroyed with the
    // event queue locked; a client destroyed by one of them must not post (it would wait
    // for that lock forever), and nobody would hear the end any more.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown()) return;
    const quint64 generation = generation_;
    QMetaObject::invokeMethod(
        this,
        [this, generation, outcome] {
            if (generation == generation_ && !request_)
                RequestEnded(outcome, static_cast<CURLcode>(outcome.curlCode));
        },
        Qt::QueuedConnection);
}

void TCurlClientBase::SyncWritten() {
    if (request_) written_ = request_->Written();
}

void TCurlClientBase::CurlBodyWritten() {
    const qint64 before = written_;
    SyncWritten();
    if (written_ != before) FileWritten();
}

void TCurlClientBase::CurlWriteLimitReached() {
    CurlBodyWritten();
    if (request_) FileLimitReached();
}

void TCurlClientBase::CurlBodyData(qint64 position, const QByteArray& data) {
    MemoryBody(position, data);
}

void TCurlClientBase::CurlTransferDone(CURLcode result, const QString& text) {
    CurlBodyWritten(); // the last bytes before the end
    if (!request_) return;
    TRequestOutcome outcome;
    if (result != CURLE_OK) {
        outcome.error = TRequestError::Failed;
        outcome.curlCode = result;
        outcome.text = text;
        outcome.fileWriteFailed = !request_->WriteError().isEmpty();
    }
    CurlMulti::Release(std::move(request_));
    RequestEnded(outcome, result);
}
