#pragma once

// A loopback port that refuses connections for as long as this object lives. A socket holds it bound without
// listening, so a test running alongside cannot start listening on it meanwhile, as it can on a port that was
// merely found free.

#include <QHostAddress>
#include <QTcpSocket>

class RefusingPort
{
public:
    RefusingPort()
    {
        m_socket.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress);
    }

    // 0 when no port could be held.
    quint16 port() const
    {
        return m_socket.localPort();
    }

private:
    QTcpSocket m_socket;
};
