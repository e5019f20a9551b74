#include "platform/CurlClientBase.h"

#include <QCoreApplication>
#include <QMetaObject>

TCurlClientBase::~TCurlClientBase() {
    CurlMulti::Release(std::move(request_));
}

CurlEasy* TCurlClientBase::NewRequest() {
    CurlMulti::Release(std::move(request_));
    ++generation_;
    request_ = std::make_unique<CurlEasy>(this);
    return request_.get();
}

void TCurlClientBase::Launch() {
    if (!request_->Handle()) {
        FailSoon(CURLE_OUT_OF_MEMORY, QString::fromLatin1(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
        return;
    }
    CurlMulti::Shared().Start(request_.get());
}

void TCurlClientBase::Abort() {
    if (!request_) return;
    CurlMulti::Release(std::move(request_));
    EndSoon({TRequestError::Cancelled, 0, QString()});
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

void TCurlClientBase::CurlTransferDone(CurlEasy* easy, CURLcode result) {
    if (easy != request_.get()) return;
    TRequestOutcome outcome;
    if (result != CURLE_OK) {
        outcome.error = TRequestError::Failed;
        outcome.curlCode = result;
        const char* reason = easy->ErrorBuffer();
        outcome.text = QString::fromUtf8(*reason ? reason : curl_easy_strerror(result));
    }
    CurlMulti::Release(std::move(request_)); // not inside libcurl: freed right here
    RequestEnded(outcome, result);
}
